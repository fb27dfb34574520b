// The texts that the record-set layer takes from its callers: table sources,
// bound column names, and filters and search criteria.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::dao {

// A filter or search criterion: the rows whose `column` equals `value`.
struct Criterion {
    std::string column;  // the bare column name, UTF-8
    std::int64_t value = 0;

    bool operator==(const Criterion&) const = default;
};

// Parses the one form of filter and criteria the layer takes,
// "Column = <integer>": the column bare or in [brackets], spaces or tabs
// around each part, the integer in decimal with an optional minus sign and
// within 64 bits. Nullopt for any other text.
std::optional<Criterion> parseCriterion(std::wstring_view text);

// A column name as bound: "[Name]" or a bare name (ASCII letters, digits and
// underscores, not starting with a digit). A bracketed name may hold any
// character but ']' and control characters. Nullopt for anything else.
std::optional<std::string> parseColumnName(std::wstring_view text);

// A set's source, which must name one table as "[Name]" (the bracketed form
// above, with nothing around it). Nullopt for anything else, SQL included.
std::optional<std::string> parseTableSource(std::wstring_view text);

}  // namespace tavrolin::dao
