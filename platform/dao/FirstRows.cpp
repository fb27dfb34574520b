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

RowCheck Cursor::checkAndVisitFirstRows(std::size_t keyColumn, std::size_t valueColumn, const FirstRowVisit& visit) {
    RowCheck check = checkRows();
    if (check.unfitRow) return check;
    KeySet seen;
    for (bool on = first(); on; on = next()) {
        const std::vector<Value>& row = this->row();
        const std::optional<std::int32_t> key = keyOf(row[keyColumn]);
        if (!seen.insert(keyOrNull(key))) continue;
        const Value& value = row[valueColumn];
        if (value.type == Value::Type::Null)
            visit(key, rowId(), std::nullopt);
        else
            visit(key, rowId(), std::string_view(value.bytes));
    }
    return check;
}

}  // namespace tavrolin::dao
