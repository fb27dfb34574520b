// The yardstick for `tavrolin convert`: the fastest plain program a good
// engineer would write for the same job, straight on SQLite's C API.
//
//   plain_convert PROJECT SET_ID [--ambient-pressure PA]
//
// It reads the field library and the UOM set into hash maps first, then walks
// TblFieldData with one read statement and rewrites rows with one prepared
// UPDATE per value column, all in one transaction. Each distinct stored unit
// text is resolved against the catalogue once. It makes the run's decisions
// row by row: the same rows left alone, the first library row of an id, the
// refinement of "Amount", "AmtAndPct" and "Flow Rate" by the stored unit's
// basis, gauge pressures referred to the ambient pressure, [LongValue]
// truncation, and values that do not fit left unchanged. Messages are counted,
// not shown.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bench/SqliteHandles.h"
#include "entry/ConversionRun.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

using namespace tavrolin;

namespace {

using bench::Db;
using bench::Stmt;

[[noreturn]] void die(sqlite3* db, const char* what) {
    std::fprintf(stderr, "plain_convert: %s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
    std::exit(3);
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(db, what);
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), db, sql);
    return Stmt(raw);
}

std::string_view textOf(sqlite3_stmt* st, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

// Hash maps keyed by text that are searched with a view, without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// One unit name as a run meets it, resolved once: its catalogue row, and
// whether a direction passes values through it untouched.
struct Unit {
    std::string text;  // as stored, for the UPDATE
    bool percent = false;
    bool passFrom = false;  // userToInternal hands the value back
    bool passTo = false;    // internalToUser hands the value back
    bool missing = false;   // not a pass-through name and not in the catalogue
    bool gauge = false;
    UnitBasis basis = BASIS_NONE;
    double factor = 1;
    double offset = 0;
};

Unit resolve(std::string_view text) {
    Unit u;
    u.text = std::string(text);
    const CString name = CString::fromUtf8(text);
    u.percent = name.CompareNoCase(L"Percent") == 0;
    const bool vessel = name.CompareNoCase(L"Vessel-Volume") == 0;
    u.passTo = name.empty() || vessel;
    u.passFrom = u.passTo || name.CompareNoCase(L"Bed Volume") == 0 || name.CompareNoCase(L"% max") == 0;
    const std::int32_t row = findUnitIndex(name);
    u.missing = row < 0;
    if (row >= 0) {
        u.basis = UnitCatalogue[row].basis;
        u.factor = UnitCatalogue[row].factor;
        u.offset = UnitCatalogue[row].offset;
        u.gauge = isGaugeRow(row);
    }
    return u;
}

// A field type's UOM type with the target unit of each refinement.
struct FieldType {
    bool emptyType = false;
    const Unit* byBasis[6] = {};  // indexed by the stored unit's basis code
};

struct Counts {
    long long read = 0, rewritten = 0, skipped = 0, messages = 0;
};

class Converter {
public:
    Converter(sqlite3* db, int setId, double ambient) : m_db(db), m_ambient(ambient) {
        loadSet(setId);
        loadLibrary();
    }

    void run(Counts& counts) {
        check(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), m_db, "begin");
        Stmt rows = prepare(m_db, "SELECT rowid, FieldTypeID, DoubleValue, LongValue, UOM FROM TblFieldData");
        Stmt setDouble = prepare(m_db, "UPDATE TblFieldData SET DoubleValue = ?1, UOM = ?2 WHERE rowid = ?3");
        Stmt setLong = prepare(m_db, "UPDATE TblFieldData SET LongValue = ?1, UOM = ?2 WHERE rowid = ?3");
        sqlite3_stmt* r = rows.get();
        int rc;
        while ((rc = sqlite3_step(r)) == SQLITE_ROW) {
            ++counts.read;
            if (!convertRow(r, setDouble.get(), setLong.get(), counts)) ++counts.skipped;
        }
        check(rc, m_db, "read");
        rows.reset();
        check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit");
    }

private:
    const Unit& unit(std::string_view text) {
        auto it = m_units.find(text);
        if (it == m_units.end()) it = m_units.emplace(std::string(text), resolve(text)).first;
        return it->second;
    }

    void loadSet(int setId) {
        Stmt s = prepare(m_db, "SELECT UOMType, Unit FROM TblUOMSetDetail WHERE UOMSetID = ?");
        sqlite3_bind_int(s.get(), 1, setId);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            CString type = CString::fromUtf8(textOf(s.get(), 0));
            type.MakeUpper();
            // The first row of a type is the one a lookup finds.
            m_set.emplace(type.toUtf8(), &unit(textOf(s.get(), 1)));
        }
        check(rc, m_db, "UOM set");
    }

    // The target of UOM type `type`; a type the set lacks is a message and
    // the empty unit, into which a value passes unchanged.
    const Unit* target(const CString& type) {
        CString key = type;
        key.MakeUpper();
        const auto it = m_set.find(key.toUtf8());
        if (it != m_set.end()) return it->second;
        return nullptr;
    }

    void loadLibrary() {
        Stmt s = prepare(m_db, "SELECT FieldTypeID, UOMBasis FROM TblFieldLibrary");
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const std::int32_t id = sqlite3_column_int(s.get(), 0);
            if (m_library.count(id)) continue;  // the first row of an id is found
            FieldType& f = m_library[id];
            const CString type = CString::fromUtf8(textOf(s.get(), 1));
            f.emptyType = type.empty();
            if (f.emptyType) continue;
            for (int b = 0; b < 6; ++b) f.byBasis[b] = target(refineUomType(type, static_cast<UnitBasis>(b)));
        }
        check(rc, m_db, "field library");
    }

    double toInternal(const Unit& u, double v, Counts& counts) const {
        if (v == NO_VALUE || u.passFrom) return v;
        if (u.missing) return ++counts.messages, v;
        return u.factor * v + (u.gauge ? m_ambient : u.offset);
    }

    double toUser(const Unit& u, double v, Counts& counts) const {
        if (v == NO_VALUE || u.passTo) return v;
        if (u.missing) return ++counts.messages, v;
        return (v - (u.gauge ? m_ambient : u.offset)) / u.factor;
    }

    bool convertRow(sqlite3_stmt* r, sqlite3_stmt* setDouble, sqlite3_stmt* setLong, Counts& counts) {
        if (sqlite3_column_type(r, 4) == SQLITE_NULL) return false;
        const Unit& from = unit(textOf(r, 4));
        if (from.percent) return false;
        const bool integer = sqlite3_column_type(r, 2) == SQLITE_NULL;
        if (integer && sqlite3_column_type(r, 3) == SQLITE_NULL) return false;
        const auto type = m_library.find(sqlite3_column_int(r, 1));
        if (type == m_library.end() || type->second.emptyType) return false;
        const Unit* to = type->second.byBasis[from.basis];
        if (!to) {
            ++counts.messages;  // the set lacks the type: the value goes out in internal units
            to = &m_noUnit;
        }
        const double before = integer ? sqlite3_column_int(r, 3) : sqlite3_column_double(r, 2);
        const double after = toUser(*to, toInternal(from, before, counts), counts);
        sqlite3_stmt* u = integer ? setLong : setDouble;
        if (integer) {
            std::int32_t stored = 0;
            if (!toStoredInteger(after, stored)) return ++counts.messages, false;
            sqlite3_bind_int(u, 1, stored);
        } else {
            // No number is stored as NaN, and a finite one is not lost as an infinity.
            if (std::isnan(after) || (std::isfinite(before) && !std::isfinite(after))) return ++counts.messages, false;
            sqlite3_bind_double(u, 1, after);
        }
        sqlite3_bind_text(u, 2, to->text.data(), static_cast<int>(to->text.size()), SQLITE_STATIC);
        sqlite3_bind_int64(u, 3, sqlite3_column_int64(r, 0));
        check(sqlite3_step(u), m_db, "update");
        sqlite3_reset(u);
        ++counts.rewritten;
        return true;
    }

    sqlite3* m_db;
    double m_ambient;
    TextMap<Unit> m_units;  // node-based: pointers to its values stay valid
    TextMap<const Unit*> m_set;
    std::unordered_map<std::int32_t, FieldType> m_library;
    Unit m_noUnit = resolve("");
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--ambient-pressure")) {
        std::fprintf(stderr, "usage: plain_convert PROJECT SET_ID [--ambient-pressure PA]\n");
        return 2;
    }
    const int setId = std::atoi(argv[2]);
    const double ambient = argc == 5 ? std::atof(argv[4]) : 101325.0;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(argv[1], &raw, SQLITE_OPEN_READWRITE, nullptr);
    Db db(raw);
    check(rc, raw, "open");
    Counts counts;
    Converter(raw, setId, ambient).run(counts);
    std::printf("rows read %lld, rewritten %lld, left alone %lld, messages %lld\n", counts.read, counts.rewritten,
                counts.skipped, counts.messages);
    return 0;
}
