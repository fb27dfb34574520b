// The names of databases that the command is given: files or server
// addresses, how each is shown, the checks that apply to files, and what an
// open that failed is called.
#pragma once

#include <optional>
#include <string>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/Database.h"

namespace tavrolin::job {

// What the engine of the database `name` is (CDaoDatabase::EngineOf).
const DaoEngine& engineOf(const std::string& name);

// True for the address of a database on a server (as the engine that claims
// it tells); everything else is a file name.
bool isServerName(const std::string& name);

// How the command opens a project database: waiting `busyTimeoutMs` for
// another program's locks, with the engine told which table stands for the
// project (whose rights, schema and run lock are the project's).
DaoOpenOptions projectOpenOptions(int busyTimeoutMs, int runsAtOnce = 1);

// The name as the command prints it: a server address without any password
// (neither the one in user:password@ nor a password= parameter); a file name
// unchanged.
std::string displayName(const std::string& name);

// `text` with every occurrence of the server address `name` shown as
// displayName shows it, and its password in any form (as written, decoded)
// hidden, so that engine messages quoting it keep no password.
std::string hidePasswords(std::string text, const std::string& name);

// "" when the database `name` can be opened as asked, else the one line that
// says why not (no such file, a folder, not readable, not writable with its
// folder). Server names pass unchecked: the server answers for them.
std::string checkDatabaseFile(const std::string& name, bool forWriting);

// The schema file that tells which tables and columns a project of that
// engine needs, where it is installed (share/tavrolin of the prefix; in the
// build tree, build/share/tavrolin); for an engine without one, the folder
// of those there are, saying so.
std::string schemaFileFor(const std::string& name);

// "" when a backup may be written to `name` (nothing there yet, its folder
// exists and can be written), else the line that says why not.
std::string checkBackupFile(const std::string& name);

// What an open of `name` that threw `error` is called, and its kind: locked
// or busy, a fault of the machine, permission denied, not a database.
struct OpenFailure {
    JobFailure kind = JobFailure::CannotOpen;
    std::string line;
};
// The same check with the kind of what it found: NotFound, ReadOnly or
// CannotOpen.
std::optional<OpenFailure> checkDatabaseFileKind(const std::string& name, bool forWriting);

OpenFailure describeOpenFailure(const CDaoException& error, const std::string& name);

// The engine met a fault of the machine (a disk I/O error, a full disk, no
// memory, a connection to the server lost or ended by it) rather than
// something wrong with what it was given: told as a database error (exit 3),
// never as a database that is not a project.
bool isDatabaseFault(const CDaoException& error);

// Opens the database `name` read-only (a file is checked first); the failure
// line and status when it cannot.
std::optional<OpenFailure> openForReading(CDaoDatabase& db, const std::string& name, int busyTimeoutMs);

}  // namespace tavrolin::job
