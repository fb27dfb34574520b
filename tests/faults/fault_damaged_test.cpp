// tavrolin convert on damaged and unusual project files: each is refused
// with one line and exit 2 or 3, in bounded time, and the file is left
// exactly as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/FaultProject.h"
#include "support/Command.h"

namespace tavrolin::test {
namespace {

constexpr int ROWS = 3000;

// A run that takes longer than this on a file of a few pages is hanging.
constexpr auto WATCHDOG = std::chrono::seconds(30);

void overwrite(const std::string& path, long offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void execute(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close_v2(db);
}

struct Damage {
    const char* name;
    std::function<void(const std::string& path)> apply;
};

// Runs convert on a copy of a seed project with each damage done to it. A
// damage that only a walk can meet (the checks before the run read the file
// as SQLite scans it) ends the run as a database error: exit 3, the rows
// rewritten before it kept, so the file is not compared then.
void expectRefusedAndUntouched(const std::vector<Damage>& damages, bool foundBeforeWriting = true) {
    TempDir dir;
    const std::string seed = dir.file("seed.db");
    writeSeedProject(seed, ROWS);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string path = dir.file("damaged.db");
        copyFile(seed, path);
        damage.apply(path);
        const std::string before = readFile(path);

        TavrolinProcess run({"convert", path, "--set", std::to_string(SET_REFERENCE), "--quiet"});
        const auto started = std::chrono::steady_clock::now();
        while (run.running() && std::chrono::steady_clock::now() - started < WATCHDOG)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (run.running()) {
            ADD_FAILURE() << "the run was still going after " << WATCHDOG.count() << " s";
            continue;
        }
        const int status = run.wait();
        EXPECT_TRUE(status == 2 || status == 3) << "exit " << status << ": " << run.err();
        std::istringstream err(run.err());
        int lines = 0;
        for (std::string line; std::getline(err, line);) lines += !line.empty();
        EXPECT_EQ(lines, 1) << run.err();
        if (foundBeforeWriting)
            EXPECT_TRUE(readFile(path) == before) << "the file was changed";
        else
            EXPECT_EQ(status, 3) << run.err();
        ::unlink((path + "-journal").c_str());
    }
}

TEST(DamagedProject, IsRefusedWithOneLineInBoundedTimeAndLeftAsItWas) {
    expectRefusedAndUntouched({
        {"cut to half its length",
         [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2); }},
        {"a page of TblFieldData zeroed",
         [](const std::string& p) { overwrite(p, 4096L * 6, std::string(4096, '\0')); }},
        {"a header that is not SQLite's", [](const std::string& p) { overwrite(p, 0, "Not a database!"); }},
        {"a page size of 3 in the header", [](const std::string& p) { overwrite(p, 16, std::string("\x00\x03", 2)); }},
        {"TblFieldData a view", [](const std::string& p) {
             execute(p, "ALTER TABLE TblFieldData RENAME TO StoredData;"
                        "CREATE VIEW TblFieldData AS SELECT * FROM StoredData");
         }},
        {"TblFieldData without rowid", [](const std::string& p) {
             execute(p, "ALTER TABLE TblFieldData RENAME TO StoredData;"
                        "CREATE TABLE TblFieldData (FieldID INTEGER PRIMARY KEY, GroupID INTEGER,"
                        " SubGroupIndex INTEGER, FieldTypeID INTEGER, DoubleValue REAL, LongValue INTEGER,"
                        " UOM TEXT, StringValue TEXT, OpFieldID INTEGER) WITHOUT ROWID;"
                        "INSERT INTO TblFieldData SELECT * FROM StoredData");
         }},
    });
}

// Files whose table b-trees hold rows out of rowid order (found by fuzzing
// convert): SQLite scans them without complaint, but a walk that steps by
// rowid must end and refuse them rather than go round for ever.
// A batch whose row ids do not rise is refused as SQLITE_CORRUPT: walked on
// trust, it would start over for ever, rewriting the same rows.
TEST(DamagedProject, WithRowsOutOfRowidOrderIsRefusedInBoundedTime) {
    expectRefusedAndUntouched({
        {"UOM set rows out of rowid order, an index missing a row",
         [](const std::string& p) { copyFile(TAVROLIN_FAULT_DATA_DIR "/rowids-out-of-order.db", p); }},
        {"a stored value's row with rowid 0 after rowid 7",
         [](const std::string& p) { copyFile(TAVROLIN_FAULT_DATA_DIR "/field-data-rowids-out-of-order.db", p); }},
    });
    expectRefusedAndUntouched({{"a cell of TblFieldData pointing outside its page, read as rowid 0 after rowid 7",
                                [](const std::string& p) {
                                    copyFile(TAVROLIN_FAULT_DATA_DIR "/cell-outside-its-page.db", p);
                                }}},
                              false);
}

}  // namespace
}  // namespace tavrolin::test
