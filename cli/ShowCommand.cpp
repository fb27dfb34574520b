// tavrolin show: the stored values of a project as an aligned table, CSV or
// JSON, alone or beside the values of another copy of the project (a backup).
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "cli/CommandWords.h"
#include "cli/Commands.h"
#include "cli/Declaration.h"
#include "cli/Format.h"
#include "cli/Options.h"
#include "tavrolin/Database.h"
#include "tavrolin/ProjectRows.h"

namespace tavrolin::cli {

namespace {

// Column widths are taken from the first rows; later rows wider than those
// push their line out rather than holding the whole project in memory.
constexpr std::size_t WIDTH_SAMPLE = 1000;

// Reads the stored rows of a project, or of two copies side by side, and prints them in one of
// three formats. addShowCommand binds the options to ShowArgs, and its callback calls runShow,
// which turns them into a request, reads the whole result and only then feeds it row by row to a
// Printer. The Printer writes JSON and CSV rows at once but gathers table rows in batches to find
// the column widths. finish must follow the last add, since it closes the JSON array, writes what
// is still waiting and gives an empty result its header or brackets.
struct ShowArgs {
    int busyTimeoutMs = DaoOpenOptions{}.busyTimeoutMs;
    std::string project;
    std::string compare;
    long long limit = 0;
    long long digits = DEFAULT_DIGITS;
    bool csv = false;
    bool json = false;
    std::string order = "field";  // "field": by FieldID; "table": as stored
};

using Stored = StoredCell;

std::string shown(const std::string& utf8) { return display(CString::fromUtf8(utf8)); }

// The table has one value column, so the double wins when both are stored: 2.5 beside an integer 3
// shows as 2.5. JSON and CSV keep the two apart.
std::string readableValue(const Stored& s, int digits) {
    if (s.doubleValue) return formatReadable(*s.doubleValue, digits);
    if (s.longValue) return std::to_string(*s.longValue);
    return "NULL";
}

std::string readableUnit(const Stored& s) { return s.unit ? "\"" + shown(*s.unit) + "\"" : std::string("NULL"); }

// The prefix keeps the two copies apart in one flat object: "" gives doubleValue, longValue and
// uom, while "before" gives beforeDoubleValue, beforeLongValue and beforeUom. A value that is not
// stored becomes null, so the keys are there either way.
void addJson(nlohmann::json& j, const char* prefix, const Stored& s) {
    const std::string p(prefix);
    j[p.empty() ? "doubleValue" : p + "DoubleValue"] = s.doubleValue ? nlohmann::json(*s.doubleValue) : nlohmann::json();
    j[p.empty() ? "longValue" : p + "LongValue"] = s.longValue ? nlohmann::json(*s.longValue) : nlohmann::json();
    j[p.empty() ? "uom" : p + "Uom"] = s.unit ? nlohmann::json(*s.unit) : nlohmann::json();
}

// Gives three fields and two commas whatever is missing, so columns never shift. A value that is
// not stored is an empty field: without an integer the two commas stand side by side.
std::string csvOf(const Stored& s) {
    return (s.doubleValue ? formatDouble(*s.doubleValue) : "") + "," + (s.longValue ? std::to_string(*s.longValue) : "") +
           "," + (s.unit ? csvField(*s.unit) : "");
}

// The rows to print, with the other copy's values beside them when comparing
// (`other` absent: that copy has no row of this FieldID; `value` absent: the
// project has none).
using Row = ProjectRow;

class Printer {
public:
    // Only a reference to the arguments is kept, so they must outlive the printer; runShow's do.
    Printer(const ShowArgs& args) : m_args(args), m_comparing(!args.compare.empty()) {}

    void add(Row row) {
        if (m_args.json) return printJson(row);
        if (m_args.csv) return printCsv(row);
        m_pending.push_back(std::move(row));
        // With 2500 rows the table is written in three parts: at the 1000th row, at the 2000th,
        // and the last 500 in finish.
        if (m_pending.size() >= WIDTH_SAMPLE) flushTable();
    }
    // True once anything has been printed or is waiting to be.
    bool started() const { return !m_first || m_headerDone || !m_pending.empty(); }
    void finish() {
        if (m_args.json) {
            // With no rows the opening bracket was never printed, so the whole empty array is
            // written here; otherwise this closes the one that printJson opened.
            std::printf(m_first ? "[]\n" : "\n]\n");
            return;
        }
        if (m_args.csv) {
            if (m_first) printCsvHeader();
            return;
        }
        // Writes the rows short of a full batch. With none waiting and no header out yet, it still
        // prints the header.
        flushTable();
        if (!m_headerDone) printHeader();
    }

private:
    void printJson(const Row& r) {
        nlohmann::json j = {{"fieldId", r.fieldId}, {"fieldTypeId", r.fieldTypeId}, {"fieldName", r.fieldName},
                            {"uomType", r.uomType}};
        // A row missing from the project gives nulls here, the same as a row of NULLs. When
        // comparing, the key "after" set to null tells the two apart, as "before" does for the
        // other copy.
        addJson(j, "", r.value.value_or(Stored{}));
        if (m_comparing) {
            if (r.other)
                addJson(j, "before", *r.other);
            else
                j["before"] = nullptr;
            if (!r.value) j["after"] = nullptr;
            j["differs"] = r.differs;
        }
        // The separator goes before each object rather than after it, because no row knows whether
        // it is the last.
        std::printf("%s  %s", m_first ? "[\n" : ",\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        m_first = false;
    }
    void printCsvHeader() {
        std::printf("FieldID,FieldTypeID,FieldName,UOMType,%sDoubleValue,LongValue,UOM\n",
                    m_comparing ? "BeforeDoubleValue,BeforeLongValue,BeforeUOM," : "");
    }
    void printCsv(const Row& r) {
        if (m_first) printCsvHeader();
        m_first = false;
        // When comparing, the other copy's three fields come first, and the appended comma parts
        // them from the project's own. A missing row fills its place with ",,", three empty
        // fields. The temporary strings behind the c_str() calls live until printf returns.
        std::printf("%d,%d,%s,%s,%s%s\n", r.fieldId, r.fieldTypeId, csvField(r.fieldName).c_str(),
                    csvField(r.uomType).c_str(),
                    m_comparing ? (r.other ? csvOf(*r.other) : std::string(",,")).append(",").c_str() : "",
                    r.value ? csvOf(*r.value).c_str() : ",,");
    }

    std::vector<std::string> cells(const Row& r) const {
        const int digits = static_cast<int>(m_args.digits);
        // The order and number of cells must match header() and the numeric columns in printLine:
        // five columns, or seven when comparing.
        std::vector<std::string> c{std::to_string(r.fieldId), shown(r.fieldName), shown(r.uomType)};
        if (m_comparing) {
            c.push_back(r.other ? readableValue(*r.other, digits) : "(no row)");
            c.push_back(r.other ? readableUnit(*r.other) : "");
        }
        // "(no row)" means that this copy lacks the FieldID, while NULL from readableValue means
        // that the row is there without a value.
        c.push_back(r.value ? readableValue(*r.value, digits) : "(no row)");
        c.push_back(r.value ? readableUnit(*r.value) : "");
        return c;
    }
    std::vector<std::string> header() const {
        if (m_comparing) return {"FieldID", "FieldName", "UOMType", "Before", "UOM", "After", "UOM"};
        return {"FieldID", "FieldName", "UOMType", "Value", "UOM"};
    }
    // Numbers right-aligned, text left-aligned; the last column unpadded.
    void printLine(const std::vector<std::string>& c) const {
        std::string line;
        for (std::size_t i = 0; i < c.size(); ++i) {
            // Column 0 is the FieldID and column 3 the value. When comparing, 3 is the value
            // before and 5 the value after, with a unit following each.
            const bool number = i == 0 || (m_comparing ? i == 3 || i == 5 : i == 3);
            // Rows after the first batch can be wider than their column. For a width of 6 and a
            // cell of 9 the unsigned subtraction would wrap to a huge number, so the padding is
            // set to 0 instead.
            const std::size_t pad = m_widths[i] > c[i].size() ? m_widths[i] - c[i].size() : 0;
            if (i > 0) line += "  ";
            if (number) line += std::string(pad, ' ');
            line += c[i];
            if (!number && i + 1 < c.size()) line += std::string(pad, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
    void printHeader() {
        if (m_widths.empty())
            for (const std::string& h : header()) m_widths.push_back(h.size());
        printLine(header());
        m_headerDone = true;
    }
    void flushTable() {
        // Widths are settled once, from the headings and the first batch. Later batches reuse
        // them, as the lines already printed cannot be moved.
        if (!m_headerDone) {
            m_widths.clear();
            for (const std::string& h : header()) m_widths.push_back(h.size());
            for (const Row& r : m_pending) {
                const std::vector<std::string> c = cells(r);
                for (std::size_t i = 0; i < c.size(); ++i) m_widths[i] = std::max(m_widths[i], c[i].size());
            }
            printHeader();
        }
        for (const Row& r : m_pending) printLine(cells(r));
        // Without this the next flush would print the same rows again.
        m_pending.clear();
    }

    const ShowArgs& m_args;
    bool m_comparing;
    // Used by JSON and CSV only: it decides the opening bracket or the CSV header. The table goes
    // by m_headerDone.
    bool m_first = true;
    bool m_headerDone = false;
    std::vector<Row> m_pending;
    std::vector<std::size_t> m_widths;
};

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "tavrolin show: %s\n", line.c_str());
    return status;
}

int runShow(const ShowArgs& args) {
    // Must come before the cast to std::size_t below, which would turn -1 into an enormous limit.
    if (args.limit < 0) return fail(EXIT_USAGE, "--limit must be 0 (all rows) or more");
    ProjectRowsRequest request;
    request.project = args.project;
    request.other = args.compare;
    request.byFieldId = args.order == "field";
    request.limit = static_cast<std::size_t>(args.limit);
    request.busyTimeoutMs = args.busyTimeoutMs;
    // A project refused, or that fails part way, is told in its one line,
    // with no table begun.
    ProjectRowsResult result = readProjectRows(request);
    if (!result.ok()) return fail(exitStatusFor(result.failure), inCommandWords(result.fault));
    Printer printer(args);
    for (Row& row : result.rows) printer.add(std::move(row));
    printer.finish();
    return EXIT_OK;
}
}  // namespace

void addShowCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("show", "Show the stored values of PROJECT: field, UOM type, value, unit");
    // The options write into this object during parsing, and the callback's copy of the pointer
    // keeps it alive until then.
    auto args = std::make_shared<ShowArgs>();
    cmd->add_option("PROJECT", args->project, "The project database (a SQLite file or a postgresql:// URI)")->required();
    addIntegerOption(*cmd, "--limit", args->limit, 0, std::numeric_limits<long long>::max(),
                     "Show at most N rows (0: all)")
        ->default_str("0");
    cmd->add_option("--compare", args->compare,
                    "Show the values of OTHER (e.g. a backup taken before a run) beside those of PROJECT, by FieldID")
        ->type_name("OTHER");
    addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                     "Significant digits of the values in the table")
        ->default_str("10");
    CLI::Option* csv = cmd->add_flag("--csv", args->csv, "CSV with a header line; numbers read back to the same double");
    cmd->add_flag("--json", args->json, "A JSON array, one object per row; numbers read back to the same double")
        ->excludes(csv);
    // Only these two words are accepted, so runShow can test for "field" and take anything else as
    // table order.
    addChoiceOption(*cmd, "--order", args->order, {"field", "table"},
                    "The order of the rows: field (by FieldID) or table (as the database stores them)")
        ->default_str("field");
    addBusyTimeoutOption(*cmd, args->busyTimeoutMs);
    onlyReads(*cmd);
    cmd->callback([args, &status] { status = runShow(*args); });
}

}  // namespace tavrolin::cli
