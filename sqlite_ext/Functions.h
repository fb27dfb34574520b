// The SQL functions and the table of the SQLite extension, registered on one
// connection by the extension's entry point; and the reading of their
// arguments, which turns every wrong count or type into an SQL error.
#pragma once

#include <sqlite3ext.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>

// Every file of the extension calls SQLite through the routines that the
// loading connection hands the entry point.
SQLITE_EXTENSION_INIT3

namespace tavrolin::sqlite_ext {

// Each returns an SQLite result code; on failure *error holds a message
// allocated with sqlite3_mprintf, as an entry point hands it back.
int registerConvertFunctions(sqlite3* db);
int registerRunFunctions(sqlite3* db);
int registerUnitsTable(sqlite3* db);

// A failure of one call, told as the function's SQL error.
struct CallError {
    std::string message;
};

// The arguments of one call of `function`, checked as they are read.
class Arguments {
public:
    Arguments(const char* function, int argc, sqlite3_value** argv) : m_function(function), m_argc(argc), m_argv(argv) {}

    // Throws CallError unless min <= count <= max.
    void requireCount(int min, int max, const char* usage) const;
    int count() const { return m_argc; }
    // True when any argument is SQL NULL.
    bool anyNull() const;
    // Argument i (0-based) as a number: an INTEGER or a REAL, nothing else.
    double number(int i, const char* name) const;
    // Argument i as a unit name: TEXT, nothing else, at most MAX_NAME bytes.
    std::string_view unitName(int i, const char* name) const;

    [[noreturn]] void fail(const std::string& message) const;

    static constexpr std::size_t MAX_NAME = 1024;

private:
    const char* m_function;
    int m_argc;
    sqlite3_value** m_argv;
};

// Runs `body`, turning what it throws into the call's SQL error: nothing
// thrown ever reaches SQLite.
template <class Body>
void guarded(sqlite3_context* ctx, Body&& body) {
    try {
        body();
    } catch (const CallError& e) {
        sqlite3_result_error(ctx, e.message.c_str(), static_cast<int>(e.message.size()));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(ctx, "tavrolin: unexpected failure", -1);
    }
}

}  // namespace tavrolin::sqlite_ext
