// A database named from Python: a path (str, bytes or os.PathLike) or a
// server address.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

namespace tavrolin::python {

struct DatabasePath {
    // Raises TypeError for anything that is not a path.
    explicit DatabasePath(const pybind11::handle& db);

    std::string bytes;  // as the file system or the engine takes it
    std::string text;   // for messages, valid UTF-8

    // A server's address, as the library's engines tell (no file to look for).
    bool server() const;
    // The text of the first of `names` that is a file not there, else of the first.
    static std::string firstMissing(std::initializer_list<const DatabasePath*> names);
};

}  // namespace tavrolin::python
