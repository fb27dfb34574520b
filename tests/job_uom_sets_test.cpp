// UOM sets through the job library: files read back as they were written,
// the check of an import with its lines, and export, import, copy and delete
// on real SQLite files and a real PostgreSQL server, each write whole or not
// at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/PgCluster.h"
#include "support/ProjectFile.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/UomSets.h"

namespace tavrolin {
namespace {

using test::CommandResult;
using test::lines;
using test::runTavrolin;
using test::TempDir;

// Exercises UOM sets at two levels: parsing, formatting and checking on text alone, then whole
// operations on a database. The database tests run once for each engine through a fixture that
// makes fresh demo projects and reads their tables by a route outside the job library. Most
// refusals follow one pattern: take detail() before the call, expect a failure kind and a piece of
// its message, then expect detail() to be unchanged. Problems found in a file carry the line they
// stand on, so many of the expected numbers are positions in the text written just above them.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Entries with their places, for comparing.
std::vector<std::string> shown(const std::vector<UomSetEntry>& entries) {
    std::vector<std::string> out;
    for (const UomSetEntry& e : entries) out.push_back(std::to_string(e.line) + " " + e.type + " = " + e.unit);
    return out;
}

std::vector<std::pair<std::string, std::string>> pairsOf(const std::vector<UomSetEntry>& entries) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const UomSetEntry& e : entries) out.emplace_back(e.type, e.unit);
    return out;
}

// ---- files ------------------------------------------------------------------

TEST(UomSetFiles, WhatIsWrittenReadsBackAsTheSameEntriesInBothFormats) {
    // Names as a database may hold them: nothing is trimmed or folded.
    const std::vector<UomSetEntry> entries = {
        {"Temperature", "C", 0},     {"MassFlowRate", "kg/h", 0}, {"Odd, \"quoted\"", " kg ", 0},
        {"Empty", "", 0},            {"Énergie", "kJ", 0},        {"Two\nlines", "m", 0},
        {"Volume", "Cubic m", 0},
    };
    for (const UomSetFormat format : {UomSetFormat::Csv, UomSetFormat::Json}) {
        const std::string text = formatUomSet(entries, format, 3);
        const UomSetParseResult back = parseUomSet(text, format);
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(back.problems.empty()) << text << back.problems.front().text;
        EXPECT_EQ(pairsOf(back.entries), pairsOf(entries)) << text;
        // Each entry is known by the line it begins on: after the header, or
        // after the two lines that open the JSON object; the entry with a line
        // break in it takes two lines of the CSV.
        const std::vector<int> csvLines{2, 3, 4, 5, 6, 7, 9}, jsonLines{4, 5, 6, 7, 8, 9, 10};
        for (std::size_t i = 0; i < back.entries.size(); ++i)
            EXPECT_EQ(back.entries[i].line, (format == UomSetFormat::Csv ? csvLines : jsonLines)[i]) << i << "\n" << text;
    }
}

TEST(UomSetFiles, LinesThatAreNotEntriesAreToldWithTheirLine) {
    struct Case {
        UomSetFormat format;
        std::string text;
        // Zero stands for a problem of the text as a whole, such as an empty file or a missing
        // "entries" key, and is also the filler in rows that expect no problem.
        int line;          // of the first problem
        // Left empty, it marks a row whose text must parse with no problem.
        std::string said;  // in its text
        std::size_t entries;
    };
    const Case cases[] = {
        // 1. CSV
        {UomSetFormat::Csv, "Temperature,C\nLength,m\n", 1, "header", 2},
        {UomSetFormat::Csv, "type,unit\nLength,m,extra\nMass,kg\n", 2, "3 fields", 1},
        {UomSetFormat::Csv, "type,unit\nLength\n", 2, "1 field", 0},
        {UomSetFormat::Csv, "type,unit\nLength,m\nMass,\"kg\n", 3, "not closed", 1},
        {UomSetFormat::Csv, "type,unit\nLen\"gth,m\nMass,kg\n", 2, "quote in a field", 1},
        {UomSetFormat::Csv, "type,unit\n\"Length\"x,m\n", 2, "after the closing quote", 0},
        {UomSetFormat::Csv, "", 0, "empty", 0},
        // Windows line ends, a byte order mark and blank lines are fine.
        {UomSetFormat::Csv, "\xEF\xBB\xBFTYPE,Unit\r\n\r\nLength,m\r\nMass,kg\r\n", 0, "", 2},
        // 2. JSON
        {UomSetFormat::Json, "{\"entries\": [\n{\"type\": \"Length\", \"unit\": \"m\"},\n{\"type\": \"Mass\"}\n]}", 3,
         "no \"unit\"", 1},
        {UomSetFormat::Json, "[\n{\"type\": \"Length\", \"unit\": \"m\"},\n{\"type\": \"Mass\", \"unit\": 5}\n]", 3,
         "not a string", 1},
        {UomSetFormat::Json, "[\n{\"type\": \"Length\", \"unit\": \"m\"}\n\"Mass\"\n]", 3, "not JSON", 1},
        {UomSetFormat::Json, "{\"uomSetId\": 3}", 0, "no \"entries\"", 0},
        {UomSetFormat::Json, "[\n  {\"type\": \"Length\", \"unit\": \"m\", \"unit\": \"ft\"}\n]", 2, "twice", 0},
        {UomSetFormat::Json, "[\n  7,\n  {\"type\": \"Length\", \"unit\": \"m\"}\n]", 2, "not an object", 1},
        // What `sets DB --set ID --json` prints: its other keys are passed over.
        {UomSetFormat::Json, "[{\"type\": \"Length\", \"unit\": \"m\", \"inCatalogue\": true, \"quantity\": \"Length\"}]",
         0, "", 1},
    };
    for (const Case& c : cases) {
        const UomSetParseResult r = parseUomSet(c.text, c.format);
        EXPECT_EQ(r.entries.size(), c.entries) << c.text;
        if (c.said.empty()) {
            EXPECT_TRUE(r.problems.empty()) << c.text << ": " << r.problems.front().text;
            continue;
        }
        // Guards the front() calls below; when it fails, the remaining cases are not run.
        ASSERT_FALSE(r.problems.empty()) << c.text;
        EXPECT_EQ(r.problems.front().kind, UomSetProblemKind::Malformed);
        EXPECT_EQ(r.problems.front().line, c.line) << c.text << ": " << r.problems.front().text;
        EXPECT_NE(r.problems.front().text.find(c.said), std::string::npos) << c.text << ": " << r.problems.front().text;
    }
}

TEST(UomSetCheck, FindsWhatARunWouldWriteInInternalUnitsAndTypesItWouldNeverRead) {
    const std::vector<UomSetEntry> entries = {
        {"Temperature", "C", 2},    {"MassFlowRate", "kgg/h", 3}, {"Length", "", 4},         {"mass", "kg", 5},
        {"MASS", "lb", 6},          {"", "m", 7},                 {"Volume", "Vessel-Volume", 8},
        {"Pressure", "BAR", 9},     {"massflowrate", "kg/h", 10},
    };
    const std::vector<UomSetProblem> problems = checkUomSet(entries);
    // The problems come in the order of the entries, and the indexes below rely on there being
    // exactly five.
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_EQ(problems[0].kind, UomSetProblemKind::UnitNotInCatalogue);
    EXPECT_EQ(problems[0].line, 3);
    EXPECT_EQ(problems[0].suggestions.front(), "kg/h");
    EXPECT_NE(problems[0].text.find("did you mean \"kg/h\""), std::string::npos) << problems[0].text;
    EXPECT_EQ(problems[1].kind, UomSetProblemKind::EmptyUnit);
    EXPECT_EQ(problems[1].line, 4);
    // Types are compared as the run's lookups compare them: letter case aside.
    EXPECT_EQ(problems[2].kind, UomSetProblemKind::DuplicateType);
    EXPECT_EQ(problems[2].line, 6);
    EXPECT_EQ(problems[2].firstLine, 5);
    EXPECT_EQ(problems[3].kind, UomSetProblemKind::EmptyType);
    EXPECT_EQ(problems[3].line, 7);
    EXPECT_EQ(problems[4].kind, UomSetProblemKind::DuplicateType);
    EXPECT_EQ(problems[4].line, 10);
    EXPECT_EQ(problems[4].firstLine, 3);
    // The two kinds that concern only the unit can be waived by allowInternal; a type given twice
    // cannot.
    EXPECT_TRUE(allowedWithInternalUnits(UomSetProblemKind::EmptyUnit));
    EXPECT_TRUE(allowedWithInternalUnits(UomSetProblemKind::UnitNotInCatalogue));
    EXPECT_FALSE(allowedWithInternalUnits(UomSetProblemKind::DuplicateType));
}

// ---- both engines -----------------------------------------------------------

// Demo projects (three UOM sets, a few hundred stored values) on one engine,
// and what another program reads of them.
class UomSetsOnEngine : public ::testing::TestWithParam<const char*> {
protected:
    // The parameter is a const char*, so it is made a std::string to compare its text and not its
    // address. A parameter with another text is treated as SQLite by the rest of the fixture.
    bool postgres() const { return std::string(GetParam()) == "Postgresql"; }

    // A new demo project; its name (a file or a URI).
    std::string demo() {
        std::string name;
        if (postgres()) {
            // The server is shared between tests, so each project gets a database of its own.
            const std::string database = test::PgCluster::shared().createDatabase();
            name = test::PgCluster::shared().uri(database);
            // Kept because psql is given the database's name, while the tests hold only the URI.
            m_databases[name] = database;
        } else {
            // The counter gives p0.db, p1.db and so on, so a test that makes two projects gets two
            // files.
            name = dir.file("p" + std::to_string(m_files++) + ".db");
        }
        const CommandResult made = runTavrolin({"demo", name});
        // ASSERT cannot be used in a function that returns a value, so a failed demo is recorded
        // here and the test goes on with the name.
        EXPECT_EQ(made.status, 0) << made.err;
        return name;
    }
    // Runs `sql` as another program; rows as tab-separated lines.
    std::vector<std::string> sql(const std::string& name, const std::string& text) {
        // at() throws for a name that did not come from demo() of this same fixture object.
        if (postgres()) return lines(test::PgCluster::shared().psql(m_databases.at(name), text));
        std::vector<std::string> rows;
        for (const auto& row : test::RawConnection(name).query(text)) {
            std::string line;
            for (const test::SqlValue& v : row) {
                if (!line.empty()) line += '\t';
                // Integers, text and NULL are the kinds written out; a value of another kind adds
                // nothing to the line, so a query that returns one needs a branch here.
                if (const auto* i = std::get_if<std::int64_t>(&v.value)) line += std::to_string(*i);
                if (const auto* t = std::get_if<std::string>(&v.value)) line += *t;
                if (v.isNull()) line += "<NULL>";
            }
            rows.push_back(line);
        }
        return rows;
    }
    // TblUOMSetDetail in stored order.
    std::vector<std::string> detail(const std::string& name) {
        // The order is spelled out because SQL promises none without ORDER BY, and the before and
        // after lists are compared element by element. PostgreSQL folds unquoted names to lower
        // case, hence the quotes.
        return sql(name, postgres() ? "SELECT \"UOMSetID\", \"UOMType\", \"Unit\" FROM \"TblUOMSetDetail\" ORDER BY ctid"
                                    : "SELECT UOMSetID, UOMType, Unit FROM TblUOMSetDetail ORDER BY rowid");
    }
    // The stored values, every digit kept, in an order of their own.
    std::vector<std::string> values(const std::string& name) {
        const CommandResult shown = runTavrolin({"show", name, "--csv"});
        EXPECT_EQ(shown.status, 0) << shown.err;
        std::vector<std::string> rows = lines(shown.out);
        // Sorting takes the order of listing out of the comparison, while a row that occurs twice
        // still has to occur twice in the other project.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Rewrites the stored values of the project itself, so two projects are compared by converting
    // each and reading both afterwards. Request fields not set here keep their defaults.
    ConvertResult convert(const std::string& name, std::int32_t set) {
        ConvertRequest request;
        request.project = name;
        request.setId = set;
        return runConvertJob(request);
    }

    // Google Test builds a new fixture object for each test, so the directory, the file counter
    // and the map of databases start afresh every time.
    TempDir dir;

private:
    std::map<std::string, std::string> m_databases;  // URI -> database
    int m_files = 0;
};

TEST_P(UomSetsOnEngine, AnExportedSetImportedIntoANewIdConvertsAProjectExactlyAsTheOriginal) {
    const std::string original = demo(), imported = demo();
    for (const UomSetFormat format : {UomSetFormat::Csv, UomSetFormat::Json}) {
        const std::string file = dir.file(format == UomSetFormat::Csv ? "set3.csv" : "set3.json");
        const UomSetExportResult exported = exportUomSet(original, 3, format, file);
        ASSERT_TRUE(exported.ok()) << exported.errorLine;
        EXPECT_EQ(exported.rows, 18);
        // The text returned to the caller and the bytes in the file must be the same.
        EXPECT_EQ(test::readFile(file), exported.text);
        // The format is told by the file's name.
        const UomSetWriteResult in = importUomSet(imported, format == UomSetFormat::Csv ? 7 : 8, file);
        ASSERT_TRUE(in.ok()) << in.errorLine;
        EXPECT_EQ(in.rows, 18);
        EXPECT_TRUE(in.problems.empty());
    }
    const UomSetReadResult three = readUomSet(original, 3), seven = readUomSet(imported, 7), eight = readUomSet(imported, 8);
    ASSERT_TRUE(three.ok() && seven.ok() && eight.ok());
    // shown() includes each entry's place, so this asks for the same order as well as the same
    // types and units.
    EXPECT_EQ(shown(seven.entries), shown(three.entries));
    EXPECT_EQ(shown(eight.entries), shown(three.entries));

    const ConvertResult a = convert(original, 3), b = convert(imported, 7);
    ASSERT_TRUE(a.ok()) << a.errorLine;
    ASSERT_TRUE(b.ok()) << b.errorLine;
    // Without this, two conversions that rewrote nothing would agree and prove nothing.
    EXPECT_GT(a.summary->rowsRewritten, 0);
    EXPECT_EQ(a.summary->rowsRewritten, b.summary->rowsRewritten);
    EXPECT_EQ(values(original), values(imported));

    const UomSetListResult listed = listUomSets(imported);
    ASSERT_TRUE(listed.ok()) << listed.errorLine;
    // The demo's three sets and the imported 7 and 8 make five, listed by id, so index 3 is set 7.
    ASSERT_EQ(listed.sets.size(), 5u);
    EXPECT_EQ(listed.sets[3].id, 7);
    EXPECT_EQ(listed.sets[3].types, 18);
    EXPECT_TRUE(listed.sets[3].unitsNotInCatalogue.empty());
}

TEST_P(UomSetsOnEngine, AFileARunCouldNotUseIsRefusedWithItsLinesAndNothingIsWritten) {
    const std::string project = demo();
    const std::vector<std::string> before = detail(project);
    const std::string file = dir.file("set.csv");
    writeFile(file,
              "type,unit\n"
              "Temperature,C\n"
              "Pressure,bar\n"
              "MassFlowRate,kgg/h\n"  // line 4: misspelt
              "Length,\n"             // line 5: empty
              "pressure,kPa\n");      // line 6: Pressure again
    const UomSetWriteResult refused = importUomSet(project, 7, file);
    EXPECT_EQ(refused.failure, JobFailure::RefusedByCheck);
    ASSERT_EQ(refused.problems.size(), 3u);
    EXPECT_EQ(refused.problems[0].line, 4);
    EXPECT_EQ(refused.problems[0].kind, UomSetProblemKind::UnitNotInCatalogue);
    EXPECT_EQ(refused.problems[1].line, 5);
    EXPECT_EQ(refused.problems[1].kind, UomSetProblemKind::EmptyUnit);
    EXPECT_EQ(refused.problems[2].line, 6);
    EXPECT_EQ(refused.problems[2].kind, UomSetProblemKind::DuplicateType);
    EXPECT_NE(refused.errorLine.find("nothing was written"), std::string::npos) << refused.errorLine;
    // Taking units as they are does not take a type twice.
    UomSetOptions allow;
    allow.allowInternal = true;
    EXPECT_EQ(importUomSet(project, 7, file, std::nullopt, allow).failure, JobFailure::RefusedByCheck);
    // One comparison covers both refused imports, since neither may have left a row.
    EXPECT_EQ(detail(project), before);

    // Without the type given twice, it takes the rest as they are.
    writeFile(file, "type,unit\nTemperature,C\nMassFlowRate,kgg/h\nLength,\n");
    const UomSetWriteResult taken = importUomSet(project, 7, file, UomSetFormat::Csv, allow);
    ASSERT_TRUE(taken.ok()) << taken.errorLine;
    // Waived problems are still reported to the caller, one for the misspelt unit and one for the
    // empty one.
    EXPECT_EQ(taken.problems.size(), 2u);
    const UomSetListResult listed = listUomSets(project);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.sets.back().id, 7);
    // The file gives "kgg/h" before the empty unit, yet the empty one is listed first, so this
    // list does not follow the file's order.
    EXPECT_EQ(listed.sets.back().unitsNotInCatalogue, (std::vector<std::string>{"", "kgg/h"}));
}

TEST_P(UomSetsOnEngine, CopyAndDeleteWriteWholeSetsOrNothing) {
    const std::string project = demo();
    const UomSetWriteResult copied = copyUomSet(project, 2, 9);
    ASSERT_TRUE(copied.ok()) << copied.errorLine;
    EXPECT_EQ(copied.rows, 18);
    EXPECT_EQ(shown(readUomSet(project, 9).entries), shown(readUomSet(project, 2).entries));

    // Taken after the copy, so set 9 belongs to the state that the refused calls must leave alone.
    const std::vector<std::string> before = detail(project);
    struct Case {
        // Held as a function so that each call runs in the loop below, one at a time, and not
        // while the table is being built.
        std::function<UomSetWriteResult()> call;
        JobFailure failure;
        const char* said;
    };
    const std::string file = dir.file("one.csv");
    writeFile(file, "type,unit\nLength,m\n");
    // Between them the rows cover a target id already taken, a source that does not exist, a
    // source equal to its target, and a deletion of a set that is not there. The second also
    // expects the message to list the ids that do exist, including the 9 just made.
    const Case cases[] = {
        {[&] { return copyUomSet(project, 2, 9); }, JobFailure::Exists, "is in"},
        {[&] { return copyUomSet(project, 4, 10); }, JobFailure::UnknownUomSet, "holds sets 1, 2, 3, 9"},
        {[&] { return copyUomSet(project, 2, 2); }, JobFailure::InvalidRequest, "another id"},
        {[&] { return importUomSet(project, 1, file); }, JobFailure::Exists, "delete it first"},
        {[&] { return deleteUomSet(project, 4); }, JobFailure::UnknownUomSet, "is not in"},
    };
    for (const Case& c : cases) {
        const UomSetWriteResult r = c.call();
        EXPECT_EQ(r.failure, c.failure) << r.errorLine;
        EXPECT_NE(r.errorLine.find(c.said), std::string::npos) << r.errorLine;
    }
    EXPECT_EQ(detail(project), before);

    // A set that gives a type twice is not copied: which row comes first in
    // the copy would be the engine's choice.
    sql(project, postgres() ? "INSERT INTO \"TblUOMSetDetail\" VALUES (9, 'LENGTH', 'ft')"
                            : "INSERT INTO TblUOMSetDetail VALUES (9, 'LENGTH', 'ft')");
    const UomSetWriteResult twice = copyUomSet(project, 9, 10);
    EXPECT_EQ(twice.failure, JobFailure::RefusedByCheck);
    // The copy brought 18 rows and the planted one follows them, so the repeated type is found at
    // row 19.
    EXPECT_NE(twice.errorLine.find("row 19"), std::string::npos) << twice.errorLine;

    const UomSetWriteResult deleted = deleteUomSet(project, 9);
    ASSERT_TRUE(deleted.ok()) << deleted.errorLine;
    // Deletion takes the planted duplicate along with the rest: 18 + 1 rows.
    EXPECT_EQ(deleted.rows, 19);
    // A set with no rows left is reported as unknown, not read back as an empty set.
    EXPECT_EQ(readUomSet(project, 9).failure, JobFailure::UnknownUomSet);
    EXPECT_EQ(listUomSets(project).sets.size(), 3u);
}

TEST_P(UomSetsOnEngine, AWriteThatFailsHalfWayLeavesNoRowOfTheSet) {
    const std::string project = demo();
    // The engine refuses the third row.
    if (postgres())
        sql(project,
            "CREATE FUNCTION refuse_kpa() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.\"Unit\" = 'kPa' THEN RAISE EXCEPTION 'no kPa here'; END IF; RETURN NEW; END $$; "
            "CREATE TRIGGER no_kpa BEFORE INSERT ON \"TblUOMSetDetail\" FOR EACH ROW EXECUTE FUNCTION refuse_kpa()");
    else
        sql(project,
            "CREATE TRIGGER no_kpa BEFORE INSERT ON TblUOMSetDetail WHEN NEW.Unit = 'kPa' "
            "BEGIN SELECT RAISE(ABORT, 'no kPa here'); END");
    // The trigger acts on inserts only, so the demo's own rows are already in place and part of
    // this list.
    const std::vector<std::string> before = detail(project);
    const std::string file = dir.file("set.json");
    // Each entry passes the check, so the import gets as far as writing. kPa stands third, which
    // means two rows have gone in when the engine refuses, and these must disappear again.
    writeFile(file, "[{\"type\": \"Temperature\", \"unit\": \"C\"}, {\"type\": \"Length\", \"unit\": \"m\"},\n"
                    " {\"type\": \"Pressure\", \"unit\": \"kPa\"}, {\"type\": \"Mass\", \"unit\": \"kg\"}]");
    const UomSetWriteResult r = importUomSet(project, 7, file);
    // The failure comes from the engine and not from the check, and the engine's own words must
    // reach the message.
    EXPECT_EQ(r.failure, JobFailure::DatabaseError) << r.errorLine;
    EXPECT_NE(r.errorLine.find("no kPa here"), std::string::npos) << r.errorLine;
    EXPECT_NE(r.errorLine.find("nothing was written"), std::string::npos) << r.errorLine;
    EXPECT_EQ(detail(project), before);
}

TEST_P(UomSetsOnEngine, WhatNoColumnHoldsWholeAndWhatIsNoFileAreRefusedAndNothingIsWritten) {
    const std::string project = demo();
    const std::vector<std::string> before = detail(project);
    UomSetOptions allow;
    allow.allowInternal = true;
    // Entries no column keeps whole: refused with their line even when units
    // the catalogue lacks are taken as they are.
    struct Entry {
        std::string name;
        std::string text;
        int line;
    };
    // The NUL cases give std::string an explicit length, since building it from the literal alone
    // would stop at the first NUL. In the JSON case the file holds an escape, which turns into a
    // NUL only when it is parsed. A unit of 256 characters is already too long.
    const Entry entries[] = {
        {"nul-type.csv", std::string("type,unit\nLength,m\nTemp\0X,C\n", 29), 3},
        {"nul-unit.csv", std::string("type,unit\nTemperature,C\0X\n", 27), 2},
        {"nul-unit.json", "[{\"type\": \"Length\", \"unit\": \"m\\u0000m\"}]", 1},
        {"long-unit.csv", "type,unit\nLength," + std::string(256, 'x') + "\n", 2},
        {"huge-unit.csv", "type,unit\nLength," + std::string(1000000, 'x') + "\n", 2},
    };
    for (const Entry& e : entries) {
        writeFile(dir.file(e.name), e.text);
        const UomSetWriteResult r = importUomSet(project, 7, dir.file(e.name), std::nullopt, allow);
        EXPECT_EQ(r.failure, JobFailure::RefusedByCheck) << e.name << ": " << r.errorLine;
        ASSERT_FALSE(r.problems.empty()) << e.name;
        // The kind matters: were these reported as UnitNotInCatalogue, allowInternal would wave
        // them through to the database.
        EXPECT_EQ(r.problems[0].kind, UomSetProblemKind::Malformed) << e.name;
        EXPECT_EQ(r.problems[0].line, e.line) << e.name;
        EXPECT_TRUE(r.problems[0].suggestions.empty()) << e.name;
    }
    // What is not a regular file, or is larger than a set can be, is refused
    // before it is read: a FIFO with no writer is never waited on.
    const std::string fifo = dir.file("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 2u << 20 is 2,097,152, so this file is over the size limit, whereas huge-unit.csv above,
    // with just over 1,000,000 bytes, is still read and refused with its line.
    writeFile(dir.file("large.csv"), "type,unit\n" + std::string(2u << 20, '#'));
    for (const std::string& file : {std::string("/dev/zero"), fifo, dir.file("large.csv")}) {
        const UomSetWriteResult r = importUomSet(project, 7, file);
        // The request itself is refused here, unlike the files above, whose contents were read and
        // failed the check.
        EXPECT_EQ(r.failure, JobFailure::InvalidRequest) << file << ": " << r.errorLine;
        EXPECT_NE(r.errorLine.find("nothing was written"), std::string::npos) << r.errorLine;
    }
    EXPECT_EQ(detail(project), before);
}

TEST_P(UomSetsOnEngine, TextThatIsNotUtf8IsKeptAsItsBytesByCsvAndRefusedByJson) {
    if (postgres()) GTEST_SKIP() << "a UTF-8 server refuses such text itself";
    const std::string project = demo();
    // The bytes B5 6D are not valid UTF-8, because B5 can only continue a sequence and none has
    // begun. The cast stores them as text without changing them.
    sql(project, "INSERT INTO TblUOMSetDetail (UOMSetID, UOMType, Unit) VALUES (60, 'Length', CAST(X'B56D' AS TEXT))");
    const UomSetExportResult csv = exportUomSet(project, 60, UomSetFormat::Csv);
    ASSERT_TRUE(csv.ok()) << csv.errorLine;
    // The hex escape ends before the "m", which is not a hex digit, so this is the byte B5
    // followed by a plain letter.
    EXPECT_EQ(csv.text, "type,unit\nLength,\xb5m\n");
    const UomSetExportResult json = exportUomSet(project, 60, UomSetFormat::Json, dir.file("set60.json"));
    EXPECT_EQ(json.failure, JobFailure::InvalidRequest) << json.errorLine;
    EXPECT_NE(json.errorLine.find("not UTF-8"), std::string::npos) << json.errorLine;
    // The refusal must come before the file is created, so that no empty or partial export is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("set60.json")));
    // Without a format, a name that ends in .json is written as JSON.
    const UomSetExportResult byName = exportUomSet(project, 3, std::nullopt, dir.file("set3.json"));
    ASSERT_TRUE(byName.ok()) << byName.errorLine;
    EXPECT_EQ(byName.text.front(), '{');
    // With no format given and a blank file name, the export is refused as an invalid request.
    for (const char* blank : {"", " "})
        EXPECT_EQ(exportUomSet(project, 3, std::nullopt, std::string(blank)).failure, JobFailure::InvalidRequest);
}

// The second lambda turns the parameter into the last part of the test's name, so a new engine's
// text may contain only letters, digits and underscores, and postgres() has to be taught about it.
INSTANTIATE_TEST_SUITE_P(BothEngines, UomSetsOnEngine, ::testing::Values("Sqlite", "Postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavrolin
