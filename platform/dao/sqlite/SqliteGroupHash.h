// Rows counted by the values of some columns, in a hash that one scan fills
// as SQLite's GROUP BY tells values apart (5 and 5.0 one group, '5' another),
// without sorting the rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/Engine.h"

namespace tavrolin::dao::sqlite {

// Groups are kept in the order first met and put in SQL's order when asked.
// Each group costs a few dozen bytes in a few flat arrays and no allocation of
// its own: its key (its values, compactly), the key's hash and its count;
// the text form of a value is made from the key when the groups are handed
// out. Past HASHED_GROUPS groups the hash gives up (fits() is false), so that
// its memory stays bounded and SQL's own GROUP BY counts them instead.
class GroupHash {
public:
    static constexpr std::size_t HASHED_GROUPS = 500000;

    explicit GroupHash(int n);

    // Counts the current row of `stmt`, whose first n columns are the groups'.
    void add(sqlite3_stmt* stmt);
    // Counts a row whose grouped values are values[0, n), as a function
    // called for the row is handed them.
    void add(sqlite3_value** values);
    // The same with value `column` (none when -1) counted as the integer
    // `as` instead.
    void add(sqlite3_value** values, int column, std::int64_t as);
    bool fits() const { return m_fits; }
    // Adds the groups of `other`, counted over other rows of the same
    // columns; groups new to this hash follow its own in other's order.
    void merge(const GroupHash& other);

    // The groups in SQL's order.
    std::vector<Group> groups() const;
    // The groups in the order first met.
    GroupTable table() const;

private:
    struct Entry {
        std::uint64_t keyEnd;  // where its key ends in m_keys
        std::uint64_t hash;
        long long count;
    };
    // A value whose text form its key does not hold: a real, as SQLite wrote
    // the first one the group met.
    struct RealText {
        std::uint32_t group;
        std::uint32_t column;
        std::string text;
    };

    std::string_view keyOf(std::size_t group) const {
        const std::size_t begin = group == 0 ? 0 : m_entries[group - 1].keyEnd;
        return std::string_view(m_keys).substr(begin, m_entries[group].keyEnd - begin);
    }
    // The group keyed `key`, or -1.
    std::int64_t find(std::string_view key, std::uint64_t hash) const;
    // Adds a group; false, and the hash no longer fits, past HASHED_GROUPS.
    bool newGroup(std::string_view key, std::uint64_t hash, long long count);
    void giveUp();
    // Counts the row whose key is in m_key and whose values are read by
    // `realText(i)` for a real, once its group is new.
    template <class TextOf>
    void addKey(const TextOf& realText);
    // The text form of every value of group `g` (NULL as nullopt), the
    // group's reals at `real` onwards of m_reals.
    // The integers' text is made in `texts`, one per column.
    void valuesOf(std::size_t g, std::size_t& real, std::vector<std::optional<std::string_view>>& values,
                  std::vector<std::string>& texts) const;

    int m_n;
    bool m_fits = true;
    std::string m_key;                 // the current row's, reused
    std::vector<int> m_types;          // its values' types as SQLite gave them
    std::string m_keys;                // every group's key, one after another
    std::vector<Entry> m_entries;      // per group
    std::vector<std::uint32_t> m_slots;  // open addressing: a group's index + 1, or 0
    std::vector<RealText> m_reals;     // by group, in the order the groups were added
};

}  // namespace tavrolin::dao::sqlite
