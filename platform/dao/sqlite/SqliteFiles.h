// The files the SQLite engine writes itself, for backups and new databases:
// made beside their target under a name of their own, synced, and moved
// into place whole, never over anything.
#pragma once

#include <string>

namespace tavrolin::dao::sqlite {

// A failure of the system call `what` (errno `error`) while `doing`.
[[noreturn]] void failWithErrno(int error, const std::string& doing, const char* what);
// Flushes `path` (a file or a folder) to disk.
void syncPath(const std::string& path, const std::string& doing, bool folder);
// Creates a file of its own beside `path` ("<path>.partial-XXXXXX") and
// returns its name. It has the permissions of any new database file, or,
// with `like`, those of the file `like` (within the umask either way) and
// its group; where the group cannot be given, no group bits.
std::string createTemporaryBeside(const std::string& path, const std::string& doing, const std::string& like = {});
// Moves `from` to `to` unless something is there already; false then.
bool moveIntoPlace(const std::string& from, const std::string& to, const std::string& doing);
std::string folderOf(const std::string& path);
// DAO_ERR_EXISTS: the file that `doing` would write exists already.
[[noreturn]] void refuseExisting(const std::string& doing);

}  // namespace tavrolin::dao::sqlite
