// Reading the functions' arguments: counts, NULLs, numbers and unit names.
#include <string>

#include "sqlite_ext/Functions.h"

namespace tavrolin::sqlite_ext {

namespace {

const char* typeName(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        default: return "NULL";
    }
}

}  // namespace

// The exception unwinds to guarded, which hands the message to SQLite as the call's error.
void Arguments::fail(const std::string& message) const { throw CallError{std::string(m_function) + ": " + message}; }

void Arguments::requireCount(int min, int max, const char* usage) const {
    if (m_argc >= min && m_argc <= max) return;
    // Limits of 3 and 6 read "3 to 6"; equal limits of 6 read just "6".
    const std::string wanted = min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
    fail("takes " + wanted + " arguments, not " + std::to_string(m_argc) + ": " + usage);
}

// Called with no arguments it answers false.
bool Arguments::anyNull() const {
    for (int i = 0; i < m_argc; ++i)
        if (sqlite3_value_type(m_argv[i]) == SQLITE_NULL) return true;
    return false;
}

// The index is not checked here, so the count must have been established first. Text such as '12'
// is refused, not converted, and messages count from 1: i = 0 is "argument 1".
double Arguments::number(int i, const char* name) const {
    const int type = sqlite3_value_type(m_argv[i]);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        fail(std::string(name) + " (argument " + std::to_string(i + 1) + ") must be a number, not " + typeName(type));
    return sqlite3_value_double(m_argv[i]);
}

std::string_view Arguments::unitName(int i, const char* name) const {
    const int type = sqlite3_value_type(m_argv[i]);
    if (type != SQLITE_TEXT)
        fail(std::string(name) + " (argument " + std::to_string(i + 1) + ") must be a unit name (text), not " +
             typeName(type));
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // the length must match that buffer.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(m_argv[i]));
    const int bytes = sqlite3_value_bytes(m_argv[i]);
    // The type is already known to be TEXT, so null here means that memory ran out.
    if (text == nullptr) throw std::bad_alloc();
    if (static_cast<std::size_t>(bytes) > MAX_NAME)
        fail(std::string(name) + " (argument " + std::to_string(i + 1) + ") is " + std::to_string(bytes) +
             " bytes long: no unit name is longer than " + std::to_string(MAX_NAME));
    // The view points into SQLite's own buffer, so it must not outlive the call.
    return {text, static_cast<std::size_t>(bytes)};
}

}  // namespace tavrolin::sqlite_ext
