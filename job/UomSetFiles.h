// The files a UOM set is exported to and imported from: CSV and JSON, read
// with the line of every entry, and written so that reading them back gives
// the same entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavrolin/UomSets.h"

namespace tavrolin::job {

// A header line "type,unit" (letter case aside, a UTF-8 byte order mark
// before it allowed), then one record of two fields per entry; empty lines
// are skipped. An entry's line is the line its record begins on.
UomSetParseResult parseUomSetCsv(const std::string& text);
std::string formatUomSetCsv(const std::vector<UomSetEntry>& entries);

UomSetParseResult parseUomSetJson(const std::string& text);
std::string formatUomSetJson(const std::vector<UomSetEntry>& entries, std::int32_t id);

// A line of a file that cannot be read as an entry, and why.
inline UomSetProblem malformed(int line, std::string text) {
    UomSetProblem problem;
    problem.kind = UomSetProblemKind::Malformed;
    problem.line = line;
    problem.text = std::move(text);
    return problem;
}

// The format a file's name says (.csv, .json, letter case aside), or else
// its first character that is not white space ('[' or '{': JSON).
UomSetFormat guessUomSetFormat(const std::string& fileName, const std::string& text);

}  // namespace tavrolin::job
