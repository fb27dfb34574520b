// Rows counted by group values in one scan, as SQLite's GROUP BY tells the
// values apart.
#include "platform/dao/sqlite/SqliteGroupHash.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tavrolin::dao::sqlite {

namespace {

// A key holds each value as a tag and its bytes: 'n' NULL; 'i' an integer,
// or a real that is exactly one (so that 5 and 5.0 are one group), as a
// zigzag number in seven-bit groups; 'r' any other real, its 8 bytes; 't'
// text and 'b' a blob, their length in seven-bit groups and their bytes.
// Two keys are equal exactly when GROUP BY puts their rows in one group.
void appendCount(std::string& key, std::uint64_t n) {
    // Writes at least one byte, even for 0, so that a reader can stop at the first byte without
    // the high bit. 300 becomes 0xAC 0x02: its low seven bits 0x2C with the high bit set, then 300
    // >> 7 = 2.
    do {
        const auto low = static_cast<unsigned char>(n & 0x7F);
        n >>= 7;
        key.push_back(static_cast<char>(n != 0 ? low | 0x80 : low));
    } while (n != 0);
}

// Undoes appendCount and leaves `at` just past the number. Only a byte without the high bit ends
// the loop, not the key's size, so `at` must stand where appendCount began writing.
std::uint64_t readCount(std::string_view key, std::size_t& at) {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(key[at++]);
        n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return n;
    }
}

void appendInteger(std::string& key, std::int64_t i) {
    key.push_back('i');
    // Zigzag puts the sign in the lowest bit, so that small negative numbers stay short too: 0,
    // -1, 1, -2 become 0, 1, 2, 3. The left shift is done unsigned, as the top bit may fall off.
    appendCount(key, (static_cast<std::uint64_t>(i) << 1) ^ static_cast<std::uint64_t>(i >> 63));
}

// Appends the key of a value, read through `type`, `integer`, `real`,
// `bytes` and `size` (a statement's column or a function's argument); its
// type as SQLite gave it, before any conversion.
template <class Type, class Integer, class Real, class Bytes, class Size>
int appendKeyOf(std::string& key, Type type_, Integer integer, Real real, Bytes bytes_, Size size_) {
    // Read before any value: once SQLite has converted a value, the type it reports is no longer
    // defined.
    const int type = type_();
    switch (type) {
        case SQLITE_INTEGER: appendInteger(key, integer()); break;
        case SQLITE_FLOAT: {
            const double d = real();
            // The range is tested first because casting a double outside it is undefined. The
            // upper bound is exclusive: 2^63 is a double but not a 64-bit integer. 5.0 passes and
            // gets the key of 5, -0.0 that of 0; 5.5 and the infinities keep their bytes.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                static_cast<double>(static_cast<std::int64_t>(d)) == d) {
                appendInteger(key, static_cast<std::int64_t>(d));
            } else {
                key.push_back('r');
                key.append(reinterpret_cast<const char*>(&d), sizeof d);
            }
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(bytes_());
            const auto size = static_cast<std::size_t>(size_());
            key.push_back(type == SQLITE_TEXT ? 't' : 'b');
            // The length goes before the bytes so that values can't run into each other: ('ab',
            // 'c') and ('a', 'bc') would otherwise share the bytes abc.
            appendCount(key, size);
            // SQLite hands out a null pointer for an empty blob, so the pointer is used only when
            // there are bytes.
            if (size > 0) key.append(bytes, size);
            break;
        }
        default: key.push_back('n'); break;
    }
    // SQLite's type, not the key's tag: 5.0 returns SQLITE_FLOAT although its key says 'i'. addKey
    // relies on this to keep the text of such a real.
    return type;
}

int appendKey(std::string& key, sqlite3_stmt* stmt, int col) {
    return appendKeyOf(
        key, [&] { return sqlite3_column_type(stmt, col); }, [&] { return sqlite3_column_int64(stmt, col); },
        [&] { return sqlite3_column_double(stmt, col); }, [&] { return sqlite3_column_blob(stmt, col); },
        [&] { return sqlite3_column_bytes(stmt, col); });
}

int appendKey(std::string& key, sqlite3_value* value) {
    return appendKeyOf(
        key, [&] { return sqlite3_value_type(value); }, [&] { return sqlite3_value_int64(value); },
        [&] { return sqlite3_value_double(value); }, [&] { return sqlite3_value_blob(value); },
        [&] { return sqlite3_value_bytes(value); });
}

// One value of a key.
struct KeyPart {
    char tag = 'n';
    std::int64_t integer = 0;
    double real = 0.0;
    std::string_view bytes;
};

// Reads the value at `at` and moves `at` to the next one. The bytes of a text or blob are a view
// into `key`, good only while the key's storage stays unchanged.
KeyPart keyPart(std::string_view key, std::size_t& at) {
    KeyPart part;
    part.tag = key[at++];
    switch (part.tag) {
        case 'i': {
            const std::uint64_t z = readCount(key, at);
            // Undoes the zigzag: an odd z flips every bit of z >> 1, an even one none. For z = 5,
            // 2 with all bits flipped is -3.
            part.integer = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
            break;
        }
        case 'r':
            // Copied rather than read in place, since the real may start at any offset in the key.
            std::memcpy(&part.real, key.data() + at, sizeof part.real);
            at += sizeof part.real;
            break;
        case 't':
        case 'b': {
            const auto size = static_cast<std::size_t>(readCount(key, at));
            part.bytes = key.substr(at, size);
            at += size;
            break;
        }
        default: break;
    }
    return part;
}

// SQL's order of two keys' values (BINARY collation), column by column: NULL,
// numbers by value, text, blobs; each key its n parts from a and from b.
bool keyBefore(const KeyPart* a, const KeyPart* b, std::size_t n) {
    const auto rank = [](char tag) { return tag == 'n' ? 0 : tag == 'i' || tag == 'r' ? 1 : tag == 't' ? 2 : 3; };
    for (std::size_t i = 0; i < n; ++i) {
        const KeyPart& x = a[i];
        const KeyPart& y = b[i];
        if (rank(x.tag) != rank(y.tag)) return rank(x.tag) < rank(y.tag);
        if (rank(x.tag) == 1) {
            // long double holds every 64-bit integer exactly.
            const long double u = x.tag == 'i' ? static_cast<long double>(x.integer) : x.real;
            const long double v = y.tag == 'i' ? static_cast<long double>(y.integer) : y.real;
            if (u != v) return u < v;
        } else if (rank(x.tag) >= 2 && x.bytes != y.bytes) {
            // string_view compares chars as unsigned bytes and puts a prefix first, which is the
            // order of memcmp that BINARY uses.
            return x.bytes < y.bytes;
        }
    }
    // Equal keys are not before each other, as std::sort requires of its comparison.
    return false;
}

// A hash of a key's bytes, eight at a time; a key is a few bytes long.
std::uint64_t hashOf(std::string_view key) {
    // The size is mixed in because the last word is padded with zeros: a key and the same key with
    // a zero byte added would otherwise give the same words.
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ key.size();
    const auto mix = [&](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    };
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, 8);
        mix(word);
    }
    if (at < key.size()) {
        // Zeroed first, so that the bytes the tail doesn't fill are the same for equal keys, which
        // must hash alike.
        std::uint64_t word = 0;
        std::memcpy(&word, key.data() + at, key.size() - at);
        mix(word);
    }
    h *= 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

}  // namespace

// The slot count must be a power of two, as `hash & mask` picks the slot; newGroup keeps it so by
// doubling.
GroupHash::GroupHash(int n) : m_n(n), m_types(static_cast<std::size_t>(n)), m_slots(1024, 0) {}

// Probes slot after slot until the key or an empty slot turns up; one is there because the slots
// are never full. Not to be called after giveUp, which leaves no slots: add and merge look at
// m_fits first.
std::int64_t GroupHash::find(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t at = m_slots[slot];
        if (at == 0) return -1;
        // Comparing the stored hashes first spares most byte comparisons; the bytes decide, since
        // different keys can share a hash.
        if (m_entries[at - 1].hash == hash && keyOf(at - 1) == key) return at - 1;
    }
}

void GroupHash::giveUp() {
    m_fits = false;
    // Swapped with empty temporaries because clear() would keep the capacity, and the memory is
    // what has to go.
    std::string().swap(m_keys);
    std::vector<Entry>().swap(m_entries);
    std::vector<std::uint32_t>().swap(m_slots);
    std::vector<RealText>().swap(m_reals);
}

// Expects that find has just returned -1 for `key`, as it doesn't look for a duplicate itself.
// With exactly HASHED_GROUPS groups, rows of known groups still count; the next new key makes the
// hash give up.
bool GroupHash::newGroup(std::string_view key, std::uint64_t hash, long long count) {
    if (m_entries.size() >= HASHED_GROUPS) {
        giveUp();
        return false;
    }
    m_keys += key;
    // The key is appended first, so that the new size of m_keys is where it ends.
    m_entries.push_back({m_keys.size(), hash, count});
    // The slots stay at most half full.
    if (m_entries.size() * 2 > m_slots.size()) {
        // Group 513 is the first to get here: 1026 > 1024, so the slots become 2048. Every group
        // is placed anew from its stored hash, the one just added included.
        std::vector<std::uint32_t>(m_slots.size() * 2, 0).swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t g = 0; g < m_entries.size(); ++g) {
            std::size_t slot = m_entries[g].hash & mask;
            while (m_slots[slot] != 0) slot = (slot + 1) & mask;
            m_slots[slot] = static_cast<std::uint32_t>(g + 1);
        }
    } else {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash & mask;
        while (m_slots[slot] != 0) slot = (slot + 1) & mask;
        m_slots[slot] = static_cast<std::uint32_t>(m_entries.size());
    }
    return true;
}

template <class TextOf>
void GroupHash::addKey(const TextOf& realText) {
    const std::uint64_t hash = hashOf(m_key);
    if (const std::int64_t g = find(m_key, hash); g >= 0) {
        ++m_entries[static_cast<std::size_t>(g)].count;
        return;
    }
    // After giving up, m_entries is empty and its size minus one would wrap, so no text may be
    // recorded.
    if (!newGroup(m_key, hash, 1)) return;
    // A real's text form is SQLite's, taken as the group first meets it.
    for (int i = 0; i < m_n; ++i) {
        if (m_types[static_cast<std::size_t>(i)] != SQLITE_FLOAT) continue;
        // The first row decides the group's text: if 5.0 comes before 5 the group reads "5.0", if
        // 5 comes first it has no entry here and reads "5".
        m_reals.push_back({static_cast<std::uint32_t>(m_entries.size() - 1), static_cast<std::uint32_t>(i), realText(i)});
    }
}

void GroupHash::add(sqlite3_stmt* stmt) {
    if (!m_fits) return;
    m_key.clear();
    for (int i = 0; i < m_n; ++i) m_types[static_cast<std::size_t>(i)] = appendKey(m_key, stmt, i);
    // Called only once the whole key is built, because asking for text may convert the column in
    // place.
    addKey([&](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    });
}

void GroupHash::add(sqlite3_value** values) { add(values, -1, 0); }

void GroupHash::add(sqlite3_value** values, int column, std::int64_t as) {
    if (!m_fits) return;
    m_key.clear();
    for (int i = 0; i < m_n; ++i) {
        // values[i] is not read for this column, neither here nor for a text, since its type is
        // set to integer.
        if (i == column) {
            m_types[static_cast<std::size_t>(i)] = SQLITE_INTEGER;
            appendInteger(m_key, as);
        } else {
            m_types[static_cast<std::size_t>(i)] = appendKey(m_key, values[i]);
        }
    }
    addKey([&](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
        return std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(values[i])));
    });
}

void GroupHash::merge(const GroupHash& other) {
    if (!m_fits) return;
    // The other hash has dropped its counts, so no total over both could be complete.
    if (!other.m_fits) return giveUp();
    std::size_t real = 0;
    for (std::size_t g = 0; g < other.m_entries.size(); ++g) {
        const Entry& entry = other.m_entries[g];
        const std::string_view key = other.keyOf(g);
        const std::int64_t found = find(key, entry.hash);
        while (real < other.m_reals.size() && other.m_reals[real].group < g) ++real;
        if (found >= 0) {
            // The group keeps the text it has here, as though this hash's rows had been read
            // first.
            m_entries[static_cast<std::size_t>(found)].count += entry.count;
            continue;
        }
        if (!newGroup(key, entry.hash, entry.count)) return;
        for (; real < other.m_reals.size() && other.m_reals[real].group == g; ++real) {
            const RealText& text = other.m_reals[real];
            // The column stays, but the group's index is the one it has just been given in this
            // hash.
            m_reals.push_back({static_cast<std::uint32_t>(m_entries.size() - 1), text.column, text.text});
        }
    }
}

// The views point into m_keys, m_reals and `texts`, so the next call with the same `texts` may
// change what they show. `real` only moves forward: groups visited in ascending order can share
// one, others need it set back.
void GroupHash::valuesOf(std::size_t g, std::size_t& real, std::vector<std::optional<std::string_view>>& values,
                         std::vector<std::string>& texts) const {
    const std::string_view key = keyOf(g);
    std::size_t at = 0;
    while (real < m_reals.size() && m_reals[real].group < g) ++real;
    for (std::size_t c = 0; c < static_cast<std::size_t>(m_n); ++c) {
        // Done for a real as well, whose text is taken from m_reals, because it moves `at` to the
        // next column.
        const KeyPart part = keyPart(key, at);
        if (real < m_reals.size() && m_reals[real].group == g && m_reals[real].column == c) {
            values[c] = std::string_view(m_reals[real++].text);
            continue;
        }
        switch (part.tag) {
            case 'n': values[c] = std::nullopt; break;
            case 'i': {
                // An integer as SQLite writes one: plain decimal.
                char digits[24];
                // The longest result, -9223372036854775808, has 20 characters, so the buffer can't
                // be too small and `ec` needs no look.
                const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, part.integer);
                texts[c].assign(digits, static_cast<std::size_t>(end - digits));
                values[c] = std::string_view(texts[c]);
                break;
            }
            default: values[c] = part.bytes; break;
        }
    }
}

GroupTable GroupHash::table() const {
    const auto n = static_cast<std::size_t>(m_n);
    GroupTable table;
    table.width = n;
    table.counts.reserve(m_entries.size());
    std::vector<std::optional<std::string_view>> values(n);
    std::vector<std::string> texts(n);
    std::size_t real = 0;
    for (std::size_t g = 0; g < m_entries.size(); ++g) {
        valuesOf(g, real, values, texts);
        for (const std::optional<std::string_view>& value : values) table.addValue(value);
        table.counts.push_back(m_entries[g].count);
    }
    return table;
}

std::vector<Group> GroupHash::groups() const {
    // Every key's n parts in one array, the groups sorted by index into it.
    const auto n = static_cast<std::size_t>(m_n);
    const std::size_t count = m_entries.size();
    std::vector<KeyPart> parts;
    parts.reserve(count * n);
    for (std::size_t g = 0; g < count; ++g) {
        const std::string_view key = keyOf(g);
        // A key yields exactly n parts, which puts those of group g at parts[g * n], where the
        // sort looks for them.
        for (std::size_t at = 0; at < key.size();) parts.push_back(keyPart(key, at));
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keyBefore(&parts[a * n], &parts[b * n], n); });
    // The reals' texts by group, for groups visited out of order.
    std::vector<std::size_t> firstReal(count + 1, m_reals.size());
    // Runs backwards so that a group with several reals ends up with its first.
    for (std::size_t r = m_reals.size(); r-- > 0;) firstReal[m_reals[r].group] = r;
    // A group without reals takes the start of the next group that has some, which valuesOf then
    // passes over. With four groups and reals of groups 1, 1 and 3, the array becomes 0, 0, 2, 2,
    // 3.
    for (std::size_t g = count; g-- > 0;) firstReal[g] = std::min(firstReal[g], firstReal[g + 1]);
    std::vector<Group> groups;
    groups.reserve(count);
    std::vector<std::optional<std::string_view>> values(n);
    std::vector<std::string> texts(n);
    for (std::size_t g : order) {
        std::size_t real = firstReal[g];
        valuesOf(g, real, values, texts);
        Group& group = groups.emplace_back();
        for (const std::optional<std::string_view>& value : values) {
            if (value)
                group.values.emplace_back(std::string(*value));
            else
                group.values.emplace_back();
        }
        group.count = m_entries[g].count;
    }
    return groups;
}

}  // namespace tavrolin::dao::sqlite
