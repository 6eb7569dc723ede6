#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

// The root service opens and creates files in folders that ordinary users can
// reach, so nothing there is taken on trust: a folder must be a real folder
// (never a link) that no one else may write, and a file must be a plain file
// with a single name, owned by root or, in a process that does not run as
// root, by root or this user.

// Root, and the current user when this process is not root.
bool isTrustedOwner (uid_t owner);

// Checks a folder that already exists; an error text, empty when it may be used.
std::string checkTrustedFolder (const std::string& path);
// The same; missing is set when nothing is there (the text then says "yok").
std::string checkTrustedFolder (const std::string& path, bool& missing);

// A program that root is to run on its own: a plain file and every folder
// above it owned by root (a process that does not run as root also trusts
// itself), none of them writable by group or others. A sticky folder of root
// that others may write passes, as they cannot replace what root owns in it.
// An error text naming the refused file or folder, empty when it may be used.
std::string checkTrustedProgram (const std::string& path);

// Makes the folder when it is missing and checks it. The system folder is made
// only by root (or, when KALVOR_SYSTEM_DIR names it, by whoever runs), mode
// 0711; the user folder 0700; the data folder 0755; a folder below one of them
// with the given mode. Other paths are only made, as makeDirectories makes them.
std::string prepareFolder (const std::string& path, unsigned mode = 0755);

// What a file opened in those folders must be: a plain file of a trusted owner
// with one name. A setting that others must not change also refuses a mode
// that lets group or others write. An error text, empty when it may be used.
std::string checkOpenedFile (int fd, const std::string& path, bool othersMayWrite = true);

// open() with O_NOFOLLOW and O_CLOEXEC whose result passes checkOpenedFile.
// -1 with an error text (and errno) otherwise.
int openTrustedFile (const std::string& path, int flags, unsigned mode, std::string& error, bool othersMayWrite = true);

// Reads a whole file through openTrustedFile. missing is set (and the text
// empty) when there is no such file; an error text otherwise, empty on success.
std::string readTrustedFile (const std::string& path, std::string& bytes, bool& missing, bool othersMayWrite = true);

// Read and write for the file's owner and the given users, nothing for anyone
// else: a POSIX access list on the open file, replacing the one it had. Where
// the file system keeps no access lists the file is left to its owner alone.
// An error text, empty on success.
std::string limitToUsers (int fd, const std::vector<uid_t>& users);

} // namespace platform
