// What the check of a table read for lookups by key finds, part by part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dao/Engine.h"
#include "platform/dao/KeySet.h"
#include "platform/dao/sqlite/SqliteCursor.h"

namespace tavrolin::dao::sqlite {

// What the check of a table read for lookups by key finds in one part (or
// the whole table): rows counted, the least unfit rowid and, until one is
// found, the first row of each key, whole and packed (for a search of the
// key column), and the first row whose key is NULL with its value.
struct FirstRowState {
    std::size_t keyColumn = 0;    // among the layout's columns
    std::size_t valueColumn = 0;
    RowCheck check;
    SqliteCursor::PackedPart first;
    KeySet seen;  // the keys of `first`
    std::optional<RowId> nullRow;
    Value nullValue;
    std::vector<Value> scratch;
    // The first row of `key` (NULL as nullopt) when it is one, its values
    // read by `read(k, value)` for each column k.
    template <class Read>
    void take(RowId row, std::optional<std::int32_t> key, std::size_t columns, Read read) {
        if (!key) {
            if (nullRow) return;
            nullRow = row;
            read(valueColumn, nullValue);
            return;
        }
        if (!seen.insert(*key)) return;
        scratch.resize(columns);
        for (std::size_t k = 0; k < columns; ++k) read(k, scratch[k]);
        first.keys.push_back(*key);
        first.rows.append(SqliteCursor::searchTag(row), row, scratch, true);
    }
    // The part is read: its keys are known by their rows from here on.
    void done() {
        seen = KeySet{};
        first.rows.shrink();
        scratch = {};
    }
};

}  // namespace tavrolin::dao::sqlite
