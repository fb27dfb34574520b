// The library's text as Python str. Stored text (types, units) that is not
// valid UTF-8 is kept as bytes: each stray byte becomes the lone surrogate
// U+DC80 + byte, as os.fsdecode keeps it, and
// text.encode("utf-8", "surrogateescape") gives the stored bytes back.
// Messages show such a byte escaped, as \xb5. Neither ever raises
// UnicodeDecodeError.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace tavrolin::python {

namespace py = pybind11;

py::str text(const std::string& utf8);
py::str shownText(const std::string& utf8);
py::list texts(const std::vector<std::string>& utf8);

}  // namespace tavrolin::python
