// tavrolin copy and tavrolin restore on both engines: a project carried
// SQLite -> PostgreSQL -> SQLite comes back exactly and converts alike, a
// restore after a run gives back the rows before it, and what is refused
// (a destination that is taken, a backup that is not a project, a value a
// column would not keep) leaves every database as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <variant>

#include "support/Command.h"
#include "support/PgCluster.h"
#include "support/ProjectFile.h"

namespace tavrolin::test {
namespace {

// A new, empty database on the shared cluster: its URI and its name.
struct ServerDatabase {
    // The name has to stay declared above the URI: default member initializers run in declaration
    // order, and the URI is built from the name.
    std::string name = PgCluster::shared().createDatabase();
    std::string uri = PgCluster::shared().uri(name);
    // The answer is psql's own text, line ends included, which is why the tests compare a count of
    // none with "0\n" and not with "0".
    std::string psql(const std::string& sql) const { return PgCluster::shared().psql(name, sql); }
};

// A stored value with its storage type, a real in hexadecimal: equal text
// is an equal value, bit for bit.
std::string rendered(const SqlValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            char buffer[64];
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return "int " + std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                // %a prints the exact binary value, so two doubles that differ in their last bit
                // give different text, where a short decimal form could give the same. It also
                // tells -0.0 from 0.0, which == takes as equal.
                std::snprintf(buffer, sizeof buffer, "real %a", x);
                return buffer;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return "text '" + x + "'";
            } else if constexpr (std::is_same_v<T, SqlValue::Blob>) {
                return "blob of " + std::to_string(x.size());
            } else {
                return "NULL";
            }
        },
        v.value);
}

// Every row of the three tables, each value with its storage type, in rowid
// order, one line a row: what "byte for byte equal in its rows" compares.
std::vector<std::string> everyRow(const std::string& path) {
    RawConnection db(path);
    std::vector<std::string> rows;
    for (const char* table : {"TblFieldData", "TblFieldLibrary", "TblUOMSetDetail"}) {
        // The order is by rowid and not by FieldID on purpose: it makes the order in which rows
        // were stored part of the comparison, so a copy that kept each row but shuffled them would
        // differ.
        for (const auto& row : db.query(std::string("SELECT * FROM \"") + table + "\" ORDER BY rowid")) {
            // The table's name opens the line, so a row that turned up in another table would not
            // compare equal.
            std::string line = table;
            for (const SqlValue& v : row) line += " | " + rendered(v);
            rows.push_back(line);
        }
    }
    return rows;
}

// For commands that must succeed; tests of a refusal call runTavrolin themselves and look at the
// status. It uses EXPECT because gtest's ASSERT macros need a function returning void, so after a
// failure the test goes on with whatever output came. The first argument is read for the message,
// so the list must not be empty.
CommandResult run(const std::vector<std::string>& args) {
    CommandResult r = runTavrolin(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r;
}

// Takes a file's path or a server's URI alike, which lets one comparison set a project on one
// engine against a project on the other.
std::string showCsv(const std::string& name) { return run({"show", name, "--csv"}).out; }

// Gives the names in the folder that contain ".partial-"; the tests expect none once a copy has
// ended, whether it was made or refused. A folder that cannot be opened also gives an empty list,
// so pass one that exists.
std::vector<std::string> partialFiles(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir))
        if (std::strstr(entry->d_name, ".partial-") != nullptr) out.emplace_back(entry->d_name);
    ::closedir(dir);
    return out;
}

// Values at the edges of what a project stores, beside the demo's.
ProjectTables edgeProject() {
    ProjectTables t;
    // These names hold what a text format has to quote or escape: a tab, a comma, double quotes, a
    // line break and a letter outside ASCII. The third row sets NULL beside an empty string, which
    // must not turn into each other on the way.
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Tab\there, \"quoted\"", .UOMBasis = "Length", .FieldType = "Double"},
                      {.FieldTypeID = 2, .FieldName = "Zähler\nzwei Zeilen", .UOMBasis = "Length", .FieldType = "Long"},
                      {.FieldTypeID = 3, .FieldName = std::nullopt, .UOMBasis = "", .FieldType = std::nullopt}};
    // Set 7 holds two types that differ in letter case alone, and set -1 has a negative number
    // with nothing but NULL beside it. Both must survive as separate rows, unmerged and
    // unnormalised.
    t.uomSets = {{.UOMSetID = -1, .UOMType = std::nullopt, .Unit = std::nullopt},
                 {.UOMSetID = 7, .UOMType = "Length", .Unit = "m"}, {.UOMSetID = 7, .UOMType = "length", .Unit = "ft"}};
    // 0.1 and 2/3 have no exact binary form and need 17 significant digits to come back from
    // decimal text. 5e-324 is the smallest subnormal double, DBL_MAX the largest finite one and
    // -DBL_MIN the normal negative one closest to zero.
    const double doubles[] = {0.1, 2.0 / 3, 5e-324, DBL_MAX, -DBL_MIN, 1e35, -273.15, 0.0};
    // The ids rise in the order the rows are added: 100 to 107 for the doubles, 108 to 110 for the
    // integers, then 111 and 112. A server's rows are read back by FieldID, so the test's
    // comparison in rowid order holds only while this order and that one agree. Add a new row with
    // the next id, ahead of the row whose id is NULL.
    std::int64_t id = 100;
    for (double d : doubles) t.fieldData.push_back({.FieldID = id++, .FieldTypeID = 1, .DoubleValue = d, .UOM = "ft"});
    // The two ends of the 32-bit range must pass, the counterpart of the refusal below for an
    // integer beyond it.
    for (std::int64_t v : {std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}, std::int64_t{7}})
        t.fieldData.push_back({.FieldID = id++, .GroupID = -5, .FieldTypeID = 2, .LongValue = v, .UOM = "in"});
    t.fieldData.push_back({.FieldID = id++, .FieldTypeID = 1, .UOM = "Percent", .StringValue = "a\\b 'c'"});
    // The two escaped bytes are the UTF-8 form of the micro sign, so a unit outside ASCII makes
    // the journey too.
    t.fieldData.push_back({.FieldID = id++, .FieldTypeID = 1, .DoubleValue = 4.0, .UOM = "\xC2\xB5m", .OpFieldID = 9});
    // A server's rows come by FieldID, NULL last.
    t.fieldData.push_back({.FieldID = std::nullopt, .FieldTypeID = 3, .DoubleValue = 1.5, .UOM = ""});
    return t;
}

class CopyThroughAServer : public ::testing::TestWithParam<bool> {};

// The parameter picks the project: true for the demo, false for the edge values. The edge project
// is first copied from file to file, which puts that path under the same comparison. From there on
// both cases run the same steps, differing only in the set they convert to.
TEST_P(CopyThroughAServer, ComesBackByteForByteAndConvertsAlikeOnBothEngines) {
    TempDir dir;
    const std::string start = dir.file("start.db");
    std::optional<ProjectFile> edge;
    // The set must be one the project holds with a unit for its rows: 3 in the demo, 7 in the edge
    // project, whose other set has only NULLs.
    int set = 3;
    if (GetParam()) {
        run({"demo", start});
    } else {
        edge.emplace(edgeProject());
        run({"copy", edge->path(), start, "--quiet"});
        set = 7;
    }
    const ServerDatabase server;
    const std::string back = dir.file("back.db");
    const CommandResult there = run({"copy", start, server.uri, "--json"});
    const nlohmann::json copied = nlohmann::json::parse(there.out);
    EXPECT_EQ(copied["tables"][0]["table"], "TblFieldData");
    const auto counted = RawConnection(start).query("SELECT count(*) FROM TblFieldData");
    // The count the command reports is checked against one read straight from the file, so a wrong
    // report cannot vouch for itself.
    EXPECT_EQ(SqlValue(copied["tables"][0]["rowsAfter"].get<std::int64_t>()), counted[0][0]);
    run({"copy", server.uri, back, "--quiet"});

    // Two views are compared: the stored values of the two files, and what the command shows of
    // them. The server's project is also shown directly, so a difference that arises only while
    // reading from the server is seen here and not mistaken for one of the copy back.
    EXPECT_EQ(everyRow(back), everyRow(start));
    EXPECT_EQ(showCsv(back), showCsv(start));
    EXPECT_EQ(showCsv(server.uri), showCsv(start));
    if (edge) {
        EXPECT_EQ(everyRow(start), everyRow(edge->path()));
    }

    // One conversion on each engine, then the server's rows carried back to
    // compare with the file's.
    const std::string converted = dir.file("converted.db");
    // Both projects are converted in place, so the copy back and the comparisons above have to
    // come first. Afterwards "back" holds SQLite's result and the server PostgreSQL's, each
    // computed from the same rows.
    run({"convert", back, "--set", std::to_string(set), "--allow-internal", "--quiet"});
    run({"convert", server.uri, "--set", std::to_string(set), "--allow-internal", "--quiet"});
    run({"copy", server.uri, converted, "--quiet"});
    EXPECT_EQ(showCsv(converted), showCsv(back));
    // Without this the equality above would also pass if neither run had changed anything.
    EXPECT_NE(showCsv(back), showCsv(start));
    EXPECT_TRUE(partialFiles(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(DemoAndEdgeValues, CopyThroughAServer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Demo" : "EdgeValues"; });

// A server's physical order changes with every rewrite, so its rows are read
// by key: a file whose rows are not in FieldID order comes back sorted, each
// row as it was.
TEST(CopyThroughAServer, GivesTheRowsOfAFileBackInFieldIdOrder) {
    // The units serve as markers for their rows: stored as 3, 1, 2 with c, a, b, they must read
    // "abc" once sorted. Two library rows share the id 1, and the expected text further down has
    // "first" before "first, again", so rows with equal keys keep the order they had in the file.
    ProjectFile file({.fieldData = {{.FieldID = 3, .UOM = "c"}, {.FieldID = 1, .UOM = "a"}, {.FieldID = 2, .UOM = "b"}},
                      .fieldLibrary = {{.FieldTypeID = 2, .FieldName = "second"}, {.FieldTypeID = 1, .FieldName = "first"},
                                       {.FieldTypeID = 1, .FieldName = "first, again"}},
                      .uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}}});
    const ServerDatabase server;
    run({"copy", file.path(), server.uri, "--quiet"});
    const std::string back = file.sibling("back.db");
    run({"copy", server.uri, back, "--quiet"});
    RawConnection db(back);
    EXPECT_EQ(db.query("SELECT group_concat(UOM, '') FROM TblFieldData ORDER BY rowid")[0][0], SqlValue("abc"));
    EXPECT_EQ(db.query("SELECT group_concat(FieldName, '/') FROM TblFieldLibrary ORDER BY rowid")[0][0],
              SqlValue("first/first, again/second"));
}

TEST(RestoreAfterARun, GivesBackTheRowsBeforeItOnBothEngines) {
    TempDir dir;
    const std::string file = dir.file("project.db");
    run({"demo", file});
    const std::string before = showCsv(file);
    const auto rowsBefore = everyRow(file);

    run({"convert", file, "--set", "3", "--backup", dir.file("before.db"), "--quiet"});
    // An ASSERT, because a restore after a run that changed nothing would prove nothing.
    ASSERT_NE(showCsv(file), before);
    const CommandResult restored = run({"restore", file, "--from", dir.file("before.db")});
    EXPECT_EQ(everyRow(file), rowsBefore);
    EXPECT_NE(restored.out.find("TblFieldData:"), std::string::npos) << restored.out;
    EXPECT_NE(restored.out.find("336 rows replaced by 336 rows"), std::string::npos) << restored.out;

    const ServerDatabase server;
    run({"demo", server.uri});
    // On a server --backup takes the name of a schema in the same database, where a file project
    // takes a path; --from below names it the same way.
    run({"convert", server.uri, "--set", "3", "--backup", "before", "--quiet"});
    const nlohmann::json summary = nlohmann::json::parse(run({"restore", server.uri, "--from", "before", "--json"}).out);
    EXPECT_EQ(summary["source"], "schema \"before\" of " + server.uri);
    // A conversion rewrites rows without adding or removing any, so each table must hold as many
    // rows before the restore as after it.
    for (const auto& t : summary["tables"]) EXPECT_EQ(t["rowsBefore"], t["rowsAfter"]) << t.dump();
    const std::string back = dir.file("server-after-restore.db");
    run({"copy", server.uri, back, "--quiet"});
    EXPECT_EQ(showCsv(back), before);
    // The server's rows are brought into a file so that the same reader can compare them with
    // those of the SQLite project. This relies on demo writing the same rows to both engines.
    EXPECT_EQ(everyRow(back), rowsBefore);

    // A server's project restored from a copy of it in a file.
    run({"convert", server.uri, "--set", "2", "--quiet"});
    // The backup here lies on the other engine. The file was copied after the first restore, so it
    // holds the rows from before either run, and set 2 gives the restore something to undo.
    run({"restore", server.uri, "--from", back, "--quiet"});
    const std::string again = dir.file("server-after-file-restore.db");
    run({"copy", server.uri, again, "--quiet"});
    EXPECT_EQ(everyRow(again), rowsBefore);
}

TEST(CopyRefuses, ADestinationThatIsTakenAndWritesNothing) {
    TempDir dir;
    const std::string project = dir.file("project.db");
    run({"demo", project});

    // A file that is there, whatever it holds.
    const std::string taken = dir.file("taken.db");
    run({"demo", taken});
    // The whole file is compared, not just its rows, so even a write that left the data alone
    // would show. The file is a valid project of its own: it is refused because it exists, not for
    // what it holds.
    const std::string bytes = readFile(taken);
    CommandResult r = runTavrolin({"copy", project, taken});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(taken), bytes);

    // A server database with any of the project tables.
    const std::pair<const char*, const char*> servers[] = {
        {"", "holds project tables already (TblFieldData, TblFieldLibrary, TblUOMSetDetail)"},
        {"DROP TABLE \"TblFieldData\"; DROP TABLE \"TblFieldLibrary\"", "holds project tables already (TblUOMSetDetail)"},
    };
    for (const auto& [sql, expected] : servers) {
        const ServerDatabase server;
        run({"demo", server.uri});
        server.psql(sql);
        // Names the ordinary tables of schema public with the planner's row estimates, so a table
        // added or dropped by the refused copy changes the text. As reltuples is an estimate and
        // no count, the rows of the one table both cases keep are counted separately.
        const std::string held = server.psql(
            "SELECT string_agg(relname || ':' || reltuples, ',' ORDER BY relname) FROM pg_class WHERE relkind = 'r' "
            "AND relnamespace = 'public'::regnamespace");
        const std::string rows = server.psql("SELECT count(*) FROM \"TblUOMSetDetail\"");
        r = runTavrolin({"copy", project, server.uri});
        EXPECT_EQ(r.status, 2) << sql;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_EQ(server.psql("SELECT count(*) FROM \"TblUOMSetDetail\""), rows);
        EXPECT_EQ(server.psql("SELECT string_agg(relname || ':' || reltuples, ',' ORDER BY relname) FROM pg_class "
                              "WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace"),
                  held);
    }
    EXPECT_TRUE(partialFiles(dir.path()).empty());
}

TEST(CopyRefuses, AValueItsColumnWouldNotKeepNamingItsRowAndWritesNothing) {
    struct Case {
        const char* name;
        const char* change;    // made to a copy of the demo
        bool toServer;
        const char* expected;  // in the refusal
    };
    // SQLite lets a column hold values of other types than it declares, which is how these get
    // into a project. The row in each message is its position in the table: the demo's FieldIDs
    // start at 1001, so 1003 is row 3 and 1023 row 23. 1099511627776 is 2 to the power of 40. The
    // first case goes from file to file, so the check is not one for servers alone.
    const Case cases[] = {
        {"text where a number belongs", "UPDATE TblFieldData SET DoubleValue = 'abc' WHERE FieldID = 1003", false,
         "TblFieldData row 3 (FieldID 1003), \"DoubleValue\" holds the text \"abc\" where a number belongs"},
        {"an integer beyond 32 bits", "UPDATE TblFieldData SET LongValue = 1099511627776 WHERE FieldID = 1023", true,
         "TblFieldData row 23 (FieldID 1023), \"LongValue\" holds the integer 1099511627776, beyond the 32 bits"},
        {"a number where text belongs", "UPDATE TblUOMSetDetail SET Unit = x'00ff' WHERE rowid = 2", true,
         "TblUOMSetDetail row 2 (UOMSetID 1), \"Unit\" holds a blob of 2 bytes where text belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string project = dir.file("project.db");
        run({"demo", project});
        RawConnection(project).exec(c.change);
        const std::string bytes = readFile(project);
        const ServerDatabase server;
        const std::string destination = c.toServer ? server.uri : dir.file("copy.db");
        const CommandResult r = runTavrolin({"copy", project, destination});
        // A value that cannot be kept exits with 3, where a destination that is taken exits with
        // 2.
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written to"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(project), bytes);
        if (c.toServer)
            EXPECT_EQ(server.psql("SELECT count(*) FROM pg_class WHERE relname LIKE 'Tbl%'"), "0\n");
        else
            EXPECT_FALSE(std::ifstream(destination).good());
        EXPECT_TRUE(partialFiles(dir.path()).empty());
    }
}

// What one engine keeps and the other would not, told in the words of the
// destination's engine: a NUL in text going to PostgreSQL, a NaN going to
// SQLite.
TEST(CopyRefuses, AValueTheDestinationsEngineWouldNotKeepInThatEnginesWords) {
    TempDir dir;
    const std::string project = dir.file("project.db");
    run({"demo", project});
    // The NUL stands before the last byte, inside the text, so it cannot pass as a mere
    // terminator. The cast makes SQLite store the bytes as text; as a blob they would be refused
    // for their type instead.
    RawConnection(project).exec("UPDATE TblFieldData SET UOM = CAST(x'6B6700' || x'61' AS TEXT) WHERE FieldID = 1003");
    const ServerDatabase toServer;
    CommandResult r = runTavrolin({"copy", project, toServer.uri});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("TblFieldData row 3 (FieldID 1003), \"UOM\" holds text with a NUL character, which "
                         "PostgreSQL's text cannot hold"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(toServer.psql("SELECT count(*) FROM pg_class WHERE relname LIKE 'Tbl%'"), "0\n");

    const std::string clean = dir.file("clean.db");
    run({"demo", clean});
    const ServerDatabase fromServer;
    run({"copy", clean, fromServer.uri, "--quiet"});
    // The NaN is written on the server after the copy, because a SQLite file could not have
    // supplied it: SQLite turns NaN into NULL.
    fromServer.psql("UPDATE \"TblFieldData\" SET \"DoubleValue\" = 'NaN' WHERE \"FieldID\" = 1001");
    const std::string destination = dir.file("copy.db");
    r = runTavrolin({"copy", fromServer.uri, destination});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("(FieldID 1001), \"DoubleValue\" holds NaN, which SQLite would store as NULL"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::ifstream(destination).good());
}

TEST(RestoreRefuses, ABackupThatIsNotAProjectAndLeavesTheProjectAsItWas) {
    TempDir dir;
    const std::string project = dir.file("project.db");
    run({"demo", project});
    const ProjectFile other;
    other.exec("DROP TABLE TblFieldLibrary; DROP TABLE TblUOMSetDetail");
    const std::string bytes = readFile(project);
    // The first file keeps TblFieldData and lacks the other two, so a backup with part of the
    // tables is refused and the missing ones are named. The project's bytes are compared after
    // each case, so a refusal that wrote something is caught at the case that did it.
    const struct {
        std::string from;
        int status;
        const char* expected;
    } cases[] = {
        {other.path(), 2, "is not a backup of a project: it has none of the tables TblFieldLibrary, TblUOMSetDetail"},
        {dir.file("missing.db"), 2, "no such file"},
        {project, 2, "is the project itself"},
        {"", 2, "--from names no backup"},
    };
    for (const auto& c : cases) {
        const CommandResult r = runTavrolin({"restore", project, "--from", c.from});
        EXPECT_EQ(r.status, c.status) << c.from;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_EQ(readFile(project), bytes);
    }

    const ServerDatabase server;
    run({"demo", server.uri});
    // A schema with one table of the right name and a schema that does not exist get the same
    // message. The table in notes is empty, so a restore that went ahead would change the sum and
    // the count taken below.
    server.psql("CREATE SCHEMA notes; CREATE TABLE notes.\"TblFieldData\" (\"FieldID\" integer)");
    const std::string rows = server.psql("SELECT sum(\"FieldID\"), count(*) FROM \"TblFieldData\"");
    for (const char* from : {"notes", "nosuchschema"}) {
        const CommandResult r = runTavrolin({"restore", server.uri, "--from", from});
        EXPECT_EQ(r.status, 2) << from;
        EXPECT_NE(r.err.find(std::string("schema \"") + from + "\" of " + server.uri + " is not a backup of a project"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(server.psql("SELECT sum(\"FieldID\"), count(*) FROM \"TblFieldData\""), rows);
    }
    // The schema that holds the project's own tables is the project itself.
    const CommandResult itself = runTavrolin({"restore", server.uri, "--from", "public"});
    EXPECT_EQ(itself.status, 2);
    EXPECT_NE(itself.err.find("is the project itself"), std::string::npos) << itself.err;
    // Neither stream may announce a restore, since a refusal that also reported success would
    // mislead whoever reads just one of them.
    EXPECT_EQ(itself.out.find("Restored"), std::string::npos) << itself.out;
    EXPECT_EQ(itself.err.find("Restored"), std::string::npos) << itself.err;
}

}  // namespace
}  // namespace tavrolin::test
