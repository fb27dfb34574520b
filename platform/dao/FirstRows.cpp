// The first row of each key of a table, found by a walk: the answer of an
// engine that has no faster one of its own.
#include "platform/dao/Engine.h"
#include "platform/dao/KeySet.h"

namespace tavrolin::dao {

namespace {

// A checked Long value as its key: NULL, an integer or a whole real, all in
// the 32-bit range once checkRows found nothing unfit.
std::optional<std::int32_t> keyOf(const Value& value) {
    switch (value.type) {
        case Value::Type::Integer: return static_cast<std::int32_t>(value.integer);
        case Value::Type::Real: return static_cast<std::int32_t>(value.real);
        default: return std::nullopt;
    }
}

}  // namespace

std::pair<RowCheck, std::vector<FirstRow>> Cursor::checkAndFindFirstRows(std::size_t keyColumn,
                                                                        std::size_t valueColumn) {
    RowCheck check = checkRows();
    if (check.unfitRow) return {std::move(check), {}};
    std::vector<FirstRow> rows;
    KeySet seen;
    for (bool on = first(); on; on = next()) {
        const std::vector<Value>& row = this->row();
        const std::optional<std::int32_t> key = keyOf(row[keyColumn]);
        if (!seen.insert(keyOrNull(key))) continue;
        rows.push_back({key, rowId(), row[valueColumn]});
    }
    return {std::move(check), std::move(rows)};
}

}  // namespace tavrolin::dao
