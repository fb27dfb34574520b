// Fuzzes the SQLite extension's functions through SQLite itself, loaded as
// any program loads it: any function of the extension, any number of
// arguments of any type (NULL, integer, real with NaN and infinities, text,
// blob). A call never crashes; it answers a value or an SQL error that names
// the function; a conversion of numbers answers a real or NULL.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const FUNCTIONS[] = {"tavrolin_convert",    "tavrolin_to_internal", "tavrolin_from_internal",
                                 "tavrolin_run_double", "tavrolin_run_long",    "tavrolin_run_uom"};

sqlite3* connection() {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        if (sqlite3_open(":memory:", &opened) != SQLITE_OK) std::abort();
        sqlite3_enable_load_extension(opened, 1);
        char* error = nullptr;
        if (sqlite3_load_extension(opened, TAVROLIN_SQLITE_EXTENSION, nullptr, &error) != SQLITE_OK) std::abort();
        sqlite3_enable_load_extension(opened, 0);
        return opened;
    }();
    return db;
}

// Reads from the input; zeros past its end.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string bytes(std::size_t n) {
        n = std::min(n, size - at);
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
    template <class T>
    T number() {
        T v{};
        const std::string b = bytes(sizeof v);
        std::memcpy(&v, b.data(), b.size());
        return v;
    }
};

// Units and texts worth meeting often: names of the catalogue, the names a
// run passes through, a set in the form the views write.
const char* const WORDS[] = {"F", "C", "psig", "bar(g)", "kg", "kmole", "Cubic m", "SCMH", "Percent", "",
                             "Vessel-Volume", "Amount", "Flow Rate", "Temperature",
                             "[[\"Temperature\",\"C\"],[\"Mass\",\"kg\"],[\"Mole\",\"gmole\"]]", "[]"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sqlite3* db = connection();
    Input in{data, size};
    const char* function = FUNCTIONS[in.byte() % std::size(FUNCTIONS)];
    const int count = in.byte() % 9;
    std::string sql = std::string("SELECT ") + function + "(";
    for (int i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
    for (int i = 1; i <= count; ++i) {
        const std::uint8_t kind = in.byte();
        switch (kind % 6) {
            case 0: sqlite3_bind_null(st, i); break;
            case 1: sqlite3_bind_int64(st, i, in.number<sqlite3_int64>()); break;
            case 2: sqlite3_bind_double(st, i, in.number<double>()); break;
            case 3: {
                const std::string text = in.bytes(in.byte());
                sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            }
            case 4: {
                const std::string blob = in.bytes(in.byte());
                sqlite3_bind_blob(st, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
                break;
            }
            default: sqlite3_bind_text(st, i, WORDS[kind / 6 % std::size(WORDS)], -1, SQLITE_STATIC); break;
        }
    }
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const int type = sqlite3_column_type(st, 0);
        const bool conversion = std::strstr(function, "_run_") == nullptr;
        if (conversion && type != SQLITE_FLOAT && type != SQLITE_NULL) std::abort();
    } else {
        if (rc == SQLITE_DONE) std::abort();
        const char* message = sqlite3_errmsg(db);
        if (std::strncmp(message, function, std::strlen(function)) != 0 && rc != SQLITE_NOMEM) std::abort();
    }
    sqlite3_finalize(st);
    return 0;
}
