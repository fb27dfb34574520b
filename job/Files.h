// What the command asks of the file system about the paths it is given, and
// the text files it reads and writes whole.
#pragma once

#include <optional>
#include <string>

#include "tavrolin/ConvertJob.h"

namespace tavrolin::job {

bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
// The folder that holds `path` ("." for a bare file name).
std::string folderOf(const std::string& path);

// Why a file could not be read or written: NotFound, CannotOpen or
// Exists, and the line that says so.
struct FileProblem {
    JobFailure kind = JobFailure::CannotOpen;
    std::string line;
};

// True when `s` holds nothing but blanks: a name given as "" or "  " (an
// unset variable in a script) names nothing.
bool blank(const std::string& s);

// Reads the whole of the regular file `path` into `text`, refusing before
// reading anything else (a device, a FIFO, a socket) and a file larger than
// `limit` bytes.
std::optional<FileProblem> readSmallFile(const std::string& path, std::size_t limit, std::string& text);

// Writes `text` as the new file `path`: under a temporary name in its
// folder, synced, then moved into place without replacing anything, so that
// the file appears whole or not at all and nothing that was there is lost.
std::optional<FileProblem> writeNewFile(const std::string& path, const std::string& text);

}  // namespace tavrolin::job
