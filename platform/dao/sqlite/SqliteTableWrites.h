// What a SQLite connection knows of one table it writes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dao/Engine.h"

namespace tavrolin::dao::sqlite {

// What the connection knows of one table it writes: its own writes to it,
// which rows it holds back to apply at once, and whether it may (see
// SqliteWriteGroup::defers).
struct TableWrites {
    std::string name;         // as the cursors name it
    std::uint64_t count = 0;  // updates this connection made to it, for the connection's life
    bool pending = false;     // the group holds updates of it not yet applied
    RowId lastPending = 0;    // the highest row of those; their rows rise
    std::int64_t schema = -1; // the schema version `deferrable` was found at
    bool deferrable = false;
    // It has triggers, which may write any table: after an update of it
    // whose triggers wrote, every buffered row and search is read again, and
    // its walks read on one row at a time, so that a run sees what the
    // triggers wrote.
    bool triggers = false;
};

}  // namespace tavrolin::dao::sqlite
