// tavrolin_convert, tavrolin_to_internal and tavrolin_from_internal: the C++
// API's conversions by unit name (tavrolin/Units.h) as SQL functions, with the
// rule of `tavrolin value`. Each connection keeps the conversions it has
// looked up, so a query over many rows looks each pair of units up once.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "sqlite_ext/Functions.h"
#include "tavrolin/Errors.h"
#include "tavrolin/Units.h"

namespace tavrolin::sqlite_ext {

namespace {

constexpr double NO_VALUE_MARK = 1e35;
constexpr double STANDARD_ATMOSPHERE = 101325.0;

enum class Kind { Convert, ToInternal, FromInternal };

struct Request {
    std::string_view from;
    std::string_view to;
    ConversionOptions options;
};

// The conversions one function has built on one connection. SQLite calls a
// connection's functions one at a time, so the cache needs no lock.
class ConversionCache {
public:
    const UnitConversion& get(const Request& r) {
        m_key.clear();
        m_key += std::to_string(r.from.size());
        m_key += ':';
        m_key.append(r.from);
        m_key.append(r.to);
        append(r.options.ambientPressure);
        append(r.options.molarMass);
        append(r.options.molarDensity);
        if (m_last != nullptr && m_key == m_lastKey) return *m_last;
        auto it = m_conversions.find(m_key);
        if (it == m_conversions.end()) {
            // Built before anything is kept: a name that fails is not cached.
            UnitConversion built(r.from, r.to, r.options);
            if (m_conversions.size() >= MAX_KEPT) {
                m_conversions.clear();
                m_last = nullptr;
            }
            it = m_conversions.emplace(m_key, built).first;
        }
        m_lastKey = m_key;
        m_last = &it->second;
        return it->second;
    }

private:
    static constexpr std::size_t MAX_KEPT = 4096;

    void append(double v) {
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        m_key.append(bytes, sizeof v);
    }
    void append(const std::optional<double>& v) {
        m_key += v ? '+' : '-';
        if (v) append(*v);
    }

    std::unordered_map<std::string, UnitConversion> m_conversions;
    std::string m_key;
    std::string m_lastKey;
    const UnitConversion* m_last = nullptr;
};

// A conversion kept by SQLite beside constant unit arguments (as in
// tavrolin_convert(v, 'F', 'C') over many rows), with the parameters it was
// built for: a call whose units are the same constants skips the lookups.
struct Kept {
    UnitConversion conversion;
    ConversionOptions options;
    bool sameOptions(const ConversionOptions& o) const {
        return options.ambientPressure == o.ambientPressure && options.molarMass == o.molarMass &&
               options.molarDensity == o.molarDensity;
    }
};

void deleteKept(void* p) { std::unique_ptr<Kept>(static_cast<Kept*>(p)).reset(); }

// The kept conversion when every unit argument is the constant it was built
// for (SQLite keeps what was set beside an argument only while it stays the
// same constant), else null.
const UnitConversion* keptFor(sqlite3_context* ctx, Kind kind, const ConversionOptions& options) {
    auto* kept = static_cast<Kept*>(sqlite3_get_auxdata(ctx, 1));
    if (kept == nullptr || !kept->sameOptions(options)) return nullptr;
    if (kind == Kind::Convert && sqlite3_get_auxdata(ctx, 2) != kept) return nullptr;
    return &kept->conversion;
}

void keep(sqlite3_context* ctx, Kind kind, const UnitConversion& c, const ConversionOptions& options) {
    auto kept = std::make_unique<Kept>(Kept{c, options});
    Kept* raw = kept.release();
    // SQLite owns it from here, and deletes it at once when it cannot keep it.
    sqlite3_set_auxdata(ctx, 1, raw, deleteKept);
    // The second unit's mark says it is the constant it was; SQLite drops it
    // when that argument changes, and never deletes what it points at.
    if (kind == Kind::Convert && sqlite3_get_auxdata(ctx, 1) == raw) sqlite3_set_auxdata(ctx, 2, raw, nullptr);
}

// A parameter of the library's messages as these functions' users write it:
// the functions' argument names, and the table that lists the units.
std::string sqlName(const ErrorText::Part& part) {
    switch (part.parameter) {
        case Parameter::None: return part.text;
        case Parameter::AmbientPressure: return "ambient_pa";
        case Parameter::MolarMass: return "molar_mass";
        case Parameter::MolarDensity: return "molar_density";
        case Parameter::Quantity: return "quantity";
        case Parameter::UnitList: return "the tavrolin_units table";
        default: return parameterName(part.parameter);
    }
}

std::string inSqlWords(const Fault& fault) { return render(fault.text, &sqlName); }

std::string unknownUnit(Kind kind, const UnknownUnitError& e) {
    // The run's own message names the direction; the catalogue's nearest
    // names follow it.
    if (kind == Kind::Convert) return inSqlWords(e.fault());
    return e.systemMessage() + " (" + inSqlWords(e.fault()) + ")";
}

void convert(sqlite3_context* ctx, int argc, sqlite3_value** argv, Kind kind) {
    static const char* const names[] = {"tavrolin_convert", "tavrolin_to_internal", "tavrolin_from_internal"};
    const Arguments args(names[static_cast<int>(kind)], argc, argv);
    if (kind == Kind::Convert)
        args.requireCount(3, 6, "tavrolin_convert(value, from, to [, ambient_pa [, molar_mass [, molar_density]]])");
    else
        args.requireCount(2, 3, kind == Kind::ToInternal ? "tavrolin_to_internal(value, unit [, ambient_pa])"
                                                         : "tavrolin_from_internal(value, unit [, ambient_pa])");
    if (args.anyNull()) return sqlite3_result_null(ctx);
    const double value = args.number(0, "value");
    Request r;
    const int next = kind == Kind::Convert ? 3 : 2;  // the first of the optional numbers
    r.options.ambientPressure = argc > next ? args.number(next, "ambient_pa") : STANDARD_ATMOSPHERE;
    if (argc > next + 1) r.options.molarMass = args.number(next + 1, "molar_mass");
    if (argc > next + 2) r.options.molarDensity = args.number(next + 2, "molar_density");
    const auto readNames = [&] {
        if (kind == Kind::Convert) {
            r.from = args.unitName(1, "from");
            r.to = args.unitName(2, "to");
        } else {
            (kind == Kind::ToInternal ? r.from : r.to) = args.unitName(1, "unit");
        }
    };
    // Constant units that served before need not be read again.
    const UnitConversion* found = keptFor(ctx, kind, r.options);
    if (found == nullptr) readNames();
    // The no-value mark is never converted, whatever the units.
    if (value == NO_VALUE_MARK) return sqlite3_result_double(ctx, value);
    auto* cache = static_cast<ConversionCache*>(sqlite3_user_data(ctx));
    try {
        if (found == nullptr) {
            found = &cache->get(r);
            keep(ctx, kind, *found, r.options);
        }
        const UnitConversion& c = *found;
        if (kind == Kind::Convert) return sqlite3_result_double(ctx, c(value));
        // One direction as a run takes it: IEEE arithmetic, an overflow an infinity.
        double out;
        c.apply(&value, &out, 1);
        sqlite3_result_double(ctx, out);
    } catch (const UnknownUnitError& e) {
        args.fail(unknownUnit(kind, e));
    } catch (const ConversionArgumentError& e) {
        if (e.badAmbientPressure()) args.fail("ambient_pa must be a positive number of Pa");
        args.fail(inSqlWords(e.fault()));
    } catch (const IncompatibleUnitsError& e) {
        args.fail(inSqlWords(e.fault()));
    } catch (const ResultNotFiniteError&) {
        readNames();
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.17g", value);
        args.fail(std::string(shown) + " \"" + std::string(r.from) + "\" is not a finite number in \"" + std::string(r.to) + "\"");
    }
}

template <Kind kind>
void call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] { convert(ctx, argc, argv, kind); });
}

// SQLite hands the cache back to be destroyed with the connection.
void destroyCache(void* p) { std::unique_ptr<ConversionCache>(static_cast<ConversionCache*>(p)).reset(); }

int add(sqlite3* db, const char* name, void (*fn)(sqlite3_context*, int, sqlite3_value**)) {
    // Any number of arguments: a wrong count is the function's own error,
    // which tells how it is called.
    auto cache = std::make_unique<ConversionCache>();
    const int rc = sqlite3_create_function_v2(db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              cache.get(), fn, nullptr, nullptr, destroyCache);
    // SQLite calls the destructor itself when the registration fails.
    cache.release();
    return rc;
}

}  // namespace

int registerConvertFunctions(sqlite3* db) {
    int rc = add(db, "tavrolin_convert", call<Kind::Convert>);
    if (rc == SQLITE_OK) rc = add(db, "tavrolin_to_internal", call<Kind::ToInternal>);
    if (rc == SQLITE_OK) rc = add(db, "tavrolin_from_internal", call<Kind::FromInternal>);
    return rc;
}

}  // namespace tavrolin::sqlite_ext
