// Groups counted by class of one column's values: the answer of an engine
// that counts by the values themselves, classified afterwards.
#include <charconv>
#include <string>
#include <unordered_map>

#include "platform/dao/Engine.h"

namespace tavrolin::dao {

namespace {

// A fit Long value in the engine's text form as a DFX_Long member reads it:
// NULL as 0, an integer's decimal, or a whole real written as a real.
std::int32_t longOf(const std::optional<std::string_view>& text) {
    if (!text) return 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    std::int64_t i = 0;
    if (const auto [at, ec] = std::from_chars(begin, end, i); ec == std::errc() && at == end)
        return static_cast<std::int32_t>(i);
    double d = 0;
    std::from_chars(begin, end, d);
    return static_cast<std::int32_t>(d);
}

}  // namespace

GroupTable classify(const GroupTable& table, const GroupClasses& classes) {
    GroupTable out;
    out.width = table.width;
    // A group's values, NULL told apart from any text, as one key.
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
    std::vector<std::optional<std::string>> values(table.width);
    for (std::size_t g = 0; g < table.size(); ++g) {
        key.clear();
        for (std::size_t c = 0; c < table.width; ++c) {
            std::optional<std::string_view> value = table.value(g, c);
            if (c == classes.column) values[c] = std::to_string(classes.of(longOf(value)));
            else if (value) values[c] = std::string(*value);
            else values[c].reset();
            key += values[c] ? std::to_string(values[c]->size()) + ":" + *values[c] : std::string("-");
        }
        const auto [at, added] = index.try_emplace(key, out.size());
        if (!added) {
            out.counts[at->second] += table.counts[g];
            continue;
        }
        for (const std::optional<std::string>& value : values) {
            if (value)
                out.addValue(std::string_view(*value));
            else
                out.addValue(std::nullopt);
        }
        out.counts.push_back(table.counts[g]);
    }
    return out;
}

std::pair<RowCheck, GroupTable> Cursor::checkAndCountClassedGroupTable(const std::vector<std::string>& columns,
                                                                       const GroupClasses& classes) {
    auto [check, table] = checkAndCountGroupTable(columns);
    if (check.unfitRow) return {std::move(check), std::move(table)};
    return {std::move(check), classify(table, classes)};
}

}  // namespace tavrolin::dao
