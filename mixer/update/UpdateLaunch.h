#pragma once

#include "update/Durum.h"

#include <functional>

namespace bramo::guncelleme
{

// The update window's program as the service prepares it beside the mixer.
inline constexpr const char* updateWindowFolderName = "guncelleme";
inline constexpr const char* updateWindowProgramName = "Kalvor Tessel Guncelleme.exe";

// The lock that the one update window of the system holds for its whole life.
inline constexpr const char* updateWindowLockName = "KalvorTesselGuncellemePenceresi";

// "--guncelle [--tray] --hedef "<mixer>"".
juce::String updateWindowArguments (const juce::File& mixer, bool fromTray);

// The program to start for the update window: the prepared copy, else a fresh
// copy of the mixer in the temporary folder. None when neither can be had.
juce::File updateWindowProgram (const juce::File& mixer, const juce::File& tempFolder);

// Starts the update window for the running mixer; true when it started.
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
