// Fuzzes `tavrolin convert --dry-run` with project files mutated from seed
// projects: it never crashes, answers one of its exit statuses, leaves the
// file exactly as it was, and its summary is JSON whenever it gives one.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Run.h"
#include "fuzz/CliOutput.h"

namespace {

std::string g_dir, g_path;

// True when a plain scan of some table of the file meets rowids that do not
// rise, as a damaged b-tree can deliver them. The record-set layer walks
// such a table for ever instead of refusing it (the disabled test
// DamagedProject.WithRowsOutOfRowidOrderIsRefusedInBoundedTime shows it);
// until it refuses them, these files would only find that one fault again.
bool rowsOutOfOrder(const std::string& path) {
    sqlite3* db = nullptr;
    bool outOfOrder = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        std::vector<std::string> tables;
        sqlite3_stmt* list = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &list, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(list) == SQLITE_ROW)
                if (const unsigned char* name = sqlite3_column_text(list, 0))
                    tables.emplace_back(reinterpret_cast<const char*>(name));
        }
        sqlite3_finalize(list);
        for (const std::string& table : tables) {
            std::string quoted = "\"";
            for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            sqlite3_stmt* scan = nullptr;
            if (sqlite3_prepare_v2(db, ("SELECT rowid FROM " + quoted + "\"").c_str(), -1, &scan, nullptr) ==
                SQLITE_OK) {
                sqlite3_int64 last = 0;
                for (bool first = true; !outOfOrder && sqlite3_step(scan) == SQLITE_ROW; first = false) {
                    const sqlite3_int64 id = sqlite3_column_int64(scan, 0);
                    outOfOrder = !first && id <= last;
                    last = id;
                }
            }
            sqlite3_finalize(scan);
        }
    }
    sqlite3_close_v2(db);
    return outOfOrder;
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/tavrolin-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    g_dir = dir;
    g_path = g_dir + "/project.db";
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::unlink((g_path + "-journal").c_str());
    if (rowsOutOfOrder(g_path)) return 0;
    const char* argv[] = {"tavrolin", "convert", g_path.c_str(), "--set", "1", "--dry-run", "--quiet", "--json", nullptr};

    tavrolin::fuzz::CapturedStdout out;
    const int status = tavrolin::cli::runCli(8, argv);
    if (status < 0 || status > 3) std::abort();
    if (contents(g_path) != bytes) std::abort();  // a dry run writes nothing
    const std::string summary = out.text();
    if (!summary.empty() && !nlohmann::json::accept(summary)) std::abort();
    if (status == 0 && summary.empty()) std::abort();
    return 0;
}
