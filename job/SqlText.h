// Names and text put into SQL that the library writes: always quoted, so
// that a name or value from outside can never end a statement or change
// what it does.
#pragma once

#include <string>

namespace tavrolin::job {

// "name", with each " doubled: an identifier of SQLite or PostgreSQL.
inline std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// 'text', with each ' doubled: a string literal (PostgreSQL with its
// standard_conforming_strings, the default since 9.1).
inline std::string quotedLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace tavrolin::job
