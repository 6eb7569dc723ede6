#pragma once

#include "update/Durum.h"

#include <functional>
#include <string>
#include <vector>

namespace bramo::guncelleme
{

// The update window's program as the service prepares it beside the mixer.
inline constexpr const char* updateWindowFolderName = "guncelleme";
inline constexpr const char* updateWindowProgramName = "Kalvor Tessel Guncelleme.exe";

// The lock that the one update window of the system holds for its whole life.
inline constexpr const char* updateWindowLockName = "KalvorTesselGuncellemePenceresi";

// "--guncelle", "--tray" when fromTray, "--hedef", the mixer's path: one
// argument each, so the path reaches the update window whatever it holds.
std::vector<std::string> updateWindowArguments (const juce::File& mixer, bool fromTray);

// The program to start for the update window: the prepared copy, else a fresh
// copy of the mixer in ownFolder, which no other account may write (made when
// missing). None when neither can be had.
juce::File updateWindowProgram (const juce::File& mixer, const juce::File& ownFolder);

// Where the running mixer makes that copy: a folder in the user's own folder.
juce::File updateWindowCopyFolder();

// Starts the update window for the mixer self; true when it started.
bool startUpdateWindow (const juce::File& self, const juce::File& ownFolder, bool fromTray);
// The same for the running mixer and its copy folder.
bool openUpdateWindow (bool fromTray);

// The raw command line split at blanks, tabs, CR and LF, a quoted string forming
// one token (quotes kept), empty tokens dropped.
juce::StringArray splitCommandLine (const juce::String& commandLine);

// What a program in update-window mode updates: the token after the first
// "--hedef", unquoted (relative to the working folder), when it names an
// existing file; else the mixer two folders above the update-window program.
juce::File updateTarget (const juce::String& commandLine, const juce::File& self);
// A whole token "--tray".
bool startedFromTray (const juce::String& commandLine);

// "denetle", then "durum" every 120 ms while the service is checking, at most
// about 2.5 s in all. The empty record when the service does not answer.
Durum checkNow (const std::function<Durum (const juce::String&)>& query);
Durum checkNow();

} // namespace bramo::guncelleme
