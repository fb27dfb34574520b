// A database named from Python: a path (str, bytes or os.PathLike) or a
// server address.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace tavrolin::python {

struct DatabasePath {
    // Raises TypeError for anything that is not a path.
    explicit DatabasePath(const pybind11::handle& db);

    std::string bytes;  // as the file system or the engine takes it
    std::string text;   // for messages, valid UTF-8
};

}  // namespace tavrolin::python
