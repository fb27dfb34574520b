// The library's text as Python str, its stray bytes kept as surrogates.
#include "Text.h"

namespace tavrolin::python {

namespace {

py::str decoded(const std::string& utf8, const char* errors) {
    PyObject* str = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), errors);
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
}

}  // namespace

py::str text(const std::string& utf8) { return decoded(utf8, "surrogateescape"); }

py::str shownText(const std::string& utf8) { return decoded(utf8, "backslashreplace"); }

py::list texts(const std::vector<std::string>& utf8) {
    py::list list;
    for (const std::string& s : utf8) list.append(text(s));
    return list;
}

}  // namespace tavrolin::python
