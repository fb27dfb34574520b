// What the command asks of the file system about the paths it is given.
#pragma once

#include <string>

namespace tavrolin::job {

bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
// The folder that holds `path` ("." for a bare file name).
std::string folderOf(const std::string& path);

}  // namespace tavrolin::job
