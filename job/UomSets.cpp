// UOM sets for hosts: listed, read, exported, imported with the check a
// conversion makes, copied and deleted, each write one transaction of the
// database.
#include "tavrolin/UomSets.h"

#include <algorithm>
#include <map>

#include "job/Databases.h"
#include "job/Failure.h"
#include "job/Files.h"
#include "job/JobSteps.h"  // Stop
#include "job/ProjectQueries.h"
#include "job/UomSetCheck.h"
#include "job/UomSetFiles.h"
#include "job/UomSetRows.h"

namespace tavrolin {

using job::Stop;

namespace {

// A UOM set is a few hundred lines; a file larger than this is not one.
constexpr std::size_t MAX_FILE_BYTES = 1u << 20;

// One takes the singular and any other count, 0 included, the plural: plural(1, "row", "rows")
// gives "1 row", plural(0, "row", "rows") gives "0 rows".
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The ids a database holds, for telling a user which there are.
std::string heldSets(const std::map<std::int32_t, int>& sets) {
    // The answer is a clause that callers put after "; " in a longer message, so it has no capital
    // and no full stop.
    if (sets.empty()) return "it holds no UOM sets";
    std::string held;
    // The map walks its keys in ascending order, so the ids come out sorted: keys 2, 5 and 11 give
    // "it holds sets 2, 5, 11". The row counts are not used here.
    for (const auto& [id, rows] : sets) held += (held.empty() ? "" : ", ") + std::to_string(id);
    return "it holds sets " + held;
}

// The UOM database opened to read (a private read-only connection), or to
// write, when it can be.
std::optional<Stop> openDatabase(CDaoDatabase& db, const std::string& name, bool forWriting, int busyTimeoutMs) {
    // The request itself is judged before the database is touched, so an empty name or a negative
    // timeout is told as InvalidRequest rather than as a failure to open.
    if (name.empty()) return Stop{JobFailure::InvalidRequest, "no database was named"};
    if (busyTimeoutMs < 0)
        return job::stopWith(JobFailure::InvalidRequest, job::words(Parameter::BusyTimeout, " must not be negative"),
                             Parameter::BusyTimeout, std::to_string(busyTimeoutMs));
    // Reading ends in this branch, so the read-only test at the end of the function applies to
    // writers alone.
    if (!forWriting) {
        if (auto failure = job::openForReading(db, name, busyTimeoutMs)) return Stop{failure->kind, failure->line};
        return std::nullopt;
    }
    // The file kind is checked ahead of Open, so a name refused here is not opened for writing at
    // all.
    if (auto failure = job::checkDatabaseFileKind(name, true)) return Stop{failure->kind, failure->line};
    try {
        db.Open(name, job::projectOpenOptions(busyTimeoutMs));
    } catch (const CDaoException& e) {
        const job::OpenFailure failure = job::describeOpenFailure(e, name);
        return Stop{failure.kind, failure.line};
    }
    // Open can succeed on a database that takes no writes. Asking here ends a write operation
    // before its transaction begins, with a message that says why, instead of at its first write.
    if (db.IsReadOnly())
        return Stop{JobFailure::ReadOnly,
                    job::displayName(name) + " cannot be written (the file or its folder is read-only, or the server "
                                             "takes no writes)"};
    return std::nullopt;
}

// A database error as a UOM set operation tells it. Before anything is
// written, what cannot be read is a database that holds no UOM sets the
// layer can read (NotAProject); afterwards it is a database error.
Stop databaseStop(const CDaoException& e, const std::string& name, bool writing) {
    const std::string shown = job::displayName(name);
    // The engine's own text goes through hidePasswords before it enters a message; the returns
    // below all use `text`, so a new one should too, and not the raw description.
    const std::string text = job::hidePasswords(job::describe(e), name);
    // Busy is tested first, so a lock is told as Locked whether or not writing had begun.
    if (job::errorCode(e) == DAO_ERR_BUSY)
        return {JobFailure::Locked, shown + " is locked by another program; try again when it is done (" + text + ")"};
    // Once `writing` is set, any error but a busy one ends here. With it unset, only what
    // isDatabaseFault recognises does, and the rest falls through to NotAProject. The flag also
    // picks the verb and adds "nothing was written".
    if (job::isDatabaseFault(e) || writing)
        return {JobFailure::DatabaseError,
                (writing ? "could not write the UOM set to " : "could not read ") + shown + ": " + text +
                    (writing ? "; nothing was written" : "")};
    return {JobFailure::NotAProject, shown + " holds no readable UOM sets: " + text +
                                         "; it needs TblUOMSetDetail with UOMSetID, UOMType and Unit (see " +
                                         job::schemaFileFor(name) + ")"};
}

// Opens `database` for writing and runs `body(db, writing)` in one
// transaction of it: committed when the body answers no Stop, rolled back
// when it answers one or a database failure ends it (told as databaseStop
// tells it, the body having set `writing` before its first write).
template <class Body>
std::optional<Stop> inWriteTransaction(const std::string& database, const UomSetOptions& options, Body body) {
    // The connection is local to this call, so `body` must not keep the reference it gets to it.
    CDaoDatabase db;
    if (auto stop = openDatabase(db, database, true, options.busyTimeoutMs)) return stop;
    // Declared outside the try so that the handler can still see how far `body` had come when the
    // exception left it.
    bool writing = false;
    try {
        db.BeginTrans();
        // A refusal is an ordinary answer and not an exception: an id already taken, for example,
        // leaves this way with its own wording, and `writing` plays no part in it.
        if (std::optional<Stop> stop = body(db, writing)) {
            db.Rollback();
            return stop;
        }
        // The commit stands inside the try, so a commit that fails is rolled back and reported
        // like a failed write. `body` has set `writing` by then, which makes it a DatabaseError
        // unless the database was busy.
        db.CommitTrans();
    } catch (const CDaoException& e) {
        db.Rollback();
        return databaseStop(e, database, writing);
    }
    return std::nullopt;
}

// A stored row has no line in a file, so `line` becomes its position counted from 1: the size is
// taken before the entry is appended, giving 0 + 1 for the first row and 1 + 1 for the second.
// Messages about stored sets quote it as the row number.
std::vector<UomSetEntry> entriesOf(const std::vector<std::pair<CString, CString>>& rows) {
    std::vector<UomSetEntry> entries;
    for (const auto& [type, unit] : rows)
        entries.push_back({type.toUtf8(), unit.toUtf8(), static_cast<int>(entries.size()) + 1});
    return entries;
}

// Keeps the order of the entries and drops their `line`, which has no column in the table.
std::vector<std::pair<CString, CString>> rowsOf(const std::vector<UomSetEntry>& entries) {
    std::vector<std::pair<CString, CString>> rows;
    for (const UomSetEntry& entry : entries) rows.emplace_back(CString::fromUtf8(entry.type), CString::fromUtf8(entry.unit));
    return rows;
}

// "2 duplicate types, 1 unit the catalogue lacks".
std::string countsOf(const std::vector<UomSetProblem>& problems) {
    struct Kind {
        UomSetProblemKind kind;
        const char* one;
        const char* many;
    };
    // The order of this table is the order of the message, whatever order the problems come in.
    // Two DuplicateType problems and one UnitNotInCatalogue give "2 types given again, 1 unit the
    // catalogue lacks". A kind without a row here would be missing from the counts.
    const Kind kinds[] = {
        {UomSetProblemKind::Malformed, "line that is not an entry", "lines that are not entries"},
        {UomSetProblemKind::EmptyType, "empty type", "empty types"},
        {UomSetProblemKind::DuplicateType, "type given again", "types given again"},
        {UomSetProblemKind::EmptyUnit, "empty unit", "empty units"},
        {UomSetProblemKind::UnitNotInCatalogue, "unit the catalogue lacks", "units the catalogue lacks"},
    };
    std::string line;
    for (const Kind& k : kinds) {
        const auto n = static_cast<std::size_t>(std::count_if(
            problems.begin(), problems.end(), [&](const UomSetProblem& p) { return p.kind == k.kind; }));
        if (n > 0) line += (line.empty() ? "" : ", ") + plural(n, k.one, k.many);
    }
    return line;
}

// True when `text` is UTF-8 throughout: read as the layer reads it, no byte
// stood alone.
bool isUtf8(const std::string& text) {
    const CString wide = CString::fromUtf8(text);
    // The range lies among the low surrogates, which well-formed UTF-8 cannot encode, and has 128
    // values, as many as there are bytes from 0x80 to 0xFF. One such character is enough to fail
    // the text.
    return std::none_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

// Set `id` must hold no rows, read inside the transaction that will write it.
std::optional<Stop> requireNoSet(CDaoDatabase& db, const std::string& name, std::int32_t id) {
    // readUomSetRows needs an open transaction, so this must be called from a body that
    // inWriteTransaction runs, before that body sets `writing`.
    const std::size_t rows = job::readUomSetRows(db, id).size();
    // A set exists only through its rows, so no rows means the id is free.
    if (rows == 0) return std::nullopt;
    const std::string shown = job::displayName(name);
    return job::existsStop(job::words("UOM set " + std::to_string(id) + " is in " + shown + " already (" +
                                      plural(rows, "row", "rows") +
                                      "); nothing was written (delete it first",
                                      ErrorText::Part{Parameter::UomSetDelete, shown, std::to_string(id)},
                                      ", or choose another id)"),
                           "UOM set " + std::to_string(id) + " of " + shown);
}

}  // namespace

// These two kinds concern the unit alone, and the entry's type is still usable. A malformed line,
// an empty type or a repeated type stays refused even with allowInternal. readCheckedFile uses
// this both to decide and to word its advice.
bool allowedWithInternalUnits(UomSetProblemKind kind) {
    return kind == UomSetProblemKind::EmptyUnit || kind == UomSetProblemKind::UnitNotInCatalogue;
}

UomSetListResult listUomSets(const std::string& database, const UomSetOptions& options) {
    CDaoDatabase db;
    if (auto stop = openDatabase(db, database, false, options.busyTimeoutMs)) return job::stopped<UomSetListResult>(*stop);
    UomSetListResult result;
    try {
        for (const auto& [id, units] : job::countUomSetUnits(db)) {
            // The reference is into the vector and holds until the next emplace_back, so it must
            // not be kept beyond this round of the loop.
            UomSetInfo& info = result.sets.emplace_back();
            info.id = id;
            info.types = units.rows;
            for (const CString& unit : units.unknownUnits) info.unitsNotInCatalogue.push_back(unit.toUtf8());
        }
    } catch (const CDaoException& e) {
        // A failure part way through gives up the sets gathered so far: the caller gets a stopped
        // result and not a short list.
        return job::stopped<UomSetListResult>(databaseStop(e, database, false));
    }
    return result;
}

UomSetReadResult readUomSet(const std::string& database, std::int32_t id, const UomSetOptions& options) {
    CDaoDatabase db;
    if (auto stop = openDatabase(db, database, false, options.busyTimeoutMs)) return job::stopped<UomSetReadResult>(*stop);
    UomSetReadResult result;
    try {
        // Goes through job::readUomSet and not readUomSetRows, which requires an open transaction;
        // this read-only connection begins none.
        result.entries = entriesOf(job::readUomSet(db, id));
        // A set without rows cannot be told from one that is not there, so both are UnknownUomSet.
        // The ids for the message are read inside the try, so a failure of that second query is
        // reported as a database error too.
        if (result.entries.empty())
            return job::stopped<UomSetReadResult>(Stop{JobFailure::UnknownUomSet,
                                                  "UOM set " + std::to_string(id) + " is not in " +
                                                      job::displayName(database) + "; " +
                                                      heldSets(job::listUomSets(db))});
    } catch (const CDaoException& e) {
        return job::stopped<UomSetReadResult>(databaseStop(e, database, false));
    }
    return result;
}

UomSetExportResult exportUomSet(const std::string& database, std::int32_t id, std::optional<UomSetFormat> format,
                                const std::optional<std::string>& file, const UomSetOptions& options) {
    // No file at all is a valid request, and the text is then handed back in the result alone. A
    // file that is given but blank is refused before the database is opened.
    if (file && job::blank(*file))
        return job::stopped<UomSetExportResult>(Stop{JobFailure::InvalidRequest, "the file to export to has no name"});
    const UomSetReadResult read = readUomSet(database, id, options);
    // The failure, its line and its fault are carried over, so an export fails with the same words
    // as the read.
    if (!read.ok()) return job::stopped<UomSetExportResult>(Stop{read.failure, read.errorLine, read.fault});
    // A format the caller names wins. Otherwise the file's name is all there is to guess from,
    // since the content does not exist yet; an import can pass the text as well.
    const UomSetFormat as = format.value_or(job::guessUomSetFormat(file.value_or(""), ""));
    // CSV carries every stored byte; JSON carries only UTF-8, and a set that
    // another program wrote in another encoding is refused rather than
    // written with its bytes replaced.
    if (as == UomSetFormat::Json) {
        // The whole set is tested before anything is formatted or written, so a refusal leaves no
        // partial file behind. The `line` quoted is the row number that entriesOf gave.
        for (const UomSetEntry& e : read.entries)
            if (!isUtf8(e.type) || !isUtf8(e.unit))
                return job::stopped<UomSetExportResult>(Stop{
                    JobFailure::InvalidRequest,
                    "UOM set " + std::to_string(id) + " holds text that is not UTF-8 (row " + std::to_string(e.line) +
                        ", type " + e.type + "), which JSON cannot carry; nothing was written (export it as CSV, "
                        "which keeps every byte)"});
    }
    UomSetExportResult result;
    result.text = formatUomSet(read.entries, as, id);
    result.rows = static_cast<int>(read.entries.size());
    if (file) {
        if (auto problem = job::writeNewFile(*file, result.text)) {
            // A file that is already there goes through existsStop, which also gets the file's
            // name, as requireNoSet does for a taken id; other problems are passed on as they are.
            if (problem->kind == JobFailure::Exists)
                return job::stopped<UomSetExportResult>(job::existsStop(job::words(problem->line), *file));
            return job::stopped<UomSetExportResult>(Stop{problem->kind, problem->line});
        }
    }
    return result;
}

UomSetParseResult parseUomSet(const std::string& text, UomSetFormat format) {
    // Anything other than Csv is taken as JSON, here and in formatUomSet, so a further format
    // would need its own case in both.
    return format == UomSetFormat::Csv ? job::parseUomSetCsv(text) : job::parseUomSetJson(text);
}

std::string formatUomSet(const std::vector<UomSetEntry>& entries, UomSetFormat format, std::int32_t id) {
    // Only the JSON form is given the set's id.
    return format == UomSetFormat::Csv ? job::formatUomSetCsv(entries) : job::formatUomSetJson(entries, id);
}

std::vector<UomSetProblem> checkUomSet(const std::vector<UomSetEntry>& entries) {
    return job::checkUomSetEntries(entries);
}

namespace {

// Reads, parses and checks the file an import would write: its entries, and
// the result that refuses it (with its problems), or one that does not (with
// what allowInternal lets through).
UomSetWriteResult readCheckedFile(const std::string& file, std::optional<UomSetFormat> format,
                                  const UomSetOptions& options, std::vector<UomSetEntry>& entries) {
    std::string text;
    if (file.empty()) return job::stopped<UomSetWriteResult>(Stop{JobFailure::InvalidRequest, "no file to import was named"});
    // The limit handed over is 1 << 20, or 1048576 bytes. `entries` is left untouched on this and
    // every other refusing path, and is filled only at the very end.
    if (auto problem = job::readSmallFile(file, MAX_FILE_BYTES, text))
        return job::stopped<UomSetWriteResult>(Stop{problem->kind, problem->line + "; nothing was written"});

    UomSetParseResult parsed = parseUomSet(text, format.value_or(job::guessUomSetFormat(file, text)));
    std::vector<UomSetProblem> problems = std::move(parsed.problems);
    // The check runs even when parsing found problems, over the entries the parser did return, so
    // that one attempt shows the user both sorts.
    for (UomSetProblem& problem : checkUomSet(parsed.entries)) problems.push_back(std::move(problem));
    std::stable_sort(problems.begin(), problems.end(),
                     [](const UomSetProblem& a, const UomSetProblem& b) { return a.line < b.line; });

    UomSetWriteResult result;
    // Stored before the verdict, so a file accepted under allowInternal still tells the caller
    // which units were let through.
    result.problems = problems;
    const bool refused = std::any_of(problems.begin(), problems.end(), [&](const UomSetProblem& p) {
        return !options.allowInternal || !allowedWithInternalUnits(p.kind);
    });
    if (refused) {
        // Only reached with at least one problem. If all of them are of the allowed kinds,
        // allowInternal must have been off, so advising it makes sense; with a single problem of
        // another kind it would not help and is left out.
        const bool internalOnly = std::all_of(problems.begin(), problems.end(),
                                              [](const UomSetProblem& p) { return allowedWithInternalUnits(p.kind); });
        // The bracket opened before "correct the file" is closed by whichever ending is chosen
        // below.
        const std::string line = file + ": " + countsOf(problems) + "; nothing was written (correct the file";
        job::endWith(result, job::stopWith(JobFailure::RefusedByCheck,
                                       internalOnly ? job::words(line, ", or import with ", Parameter::AllowInternal,
                                                                 " to take these units as they are, so that a run "
                                                                 "writes values of those types in internal units)")
                                                    : job::words(line, ")")));
        return result;
    }
    // A file can be free of problems and still hold nothing. Accepting it would report success for
    // a set that then has no rows and so does not exist.
    if (parsed.entries.empty()) {
        job::endWith(result, Stop{JobFailure::RefusedByCheck, file + " holds no entries; nothing was written"});
        return result;
    }
    // The count is taken before the move, which may leave parsed.entries empty.
    result.rows = static_cast<int>(parsed.entries.size());
    entries = std::move(parsed.entries);
    return result;
}

}  // namespace

UomSetWriteResult checkUomSetFile(const std::string& file, std::optional<UomSetFormat> format,
                                  const UomSetOptions& options) {
    // The entries are needed by the call and then dropped. The verdict is the one an import would
    // get from the file; whether the id is free in some database is not looked at.
    std::vector<UomSetEntry> entries;
    return readCheckedFile(file, format, options, entries);
}

UomSetWriteResult importUomSet(const std::string& database, std::int32_t id, const std::string& file,
                               std::optional<UomSetFormat> format, const UomSetOptions& options) {
    std::vector<UomSetEntry> entries;
    // The file is read and judged before the database is opened, so a bad file costs no
    // transaction.
    UomSetWriteResult result = readCheckedFile(file, format, options, entries);
    result.setId = id;
    if (!result.ok()) return result;
    // readCheckedFile has set this to the number of entries found. For an import it counts rows
    // written, so it stays 0 until the transaction has been committed.
    result.rows = 0;
    const std::optional<Stop> stop =
        inWriteTransaction(database, options, [&](CDaoDatabase& db, bool& writing) -> std::optional<Stop> {
            if (auto taken = requireNoSet(db, database, id)) return taken;
            // Set after the last read and before the first write: an earlier failure is then told
            // as a database that cannot be read, a later one as a write of which nothing remains.
            writing = true;
            job::addUomSetRows(db, id, rowsOf(entries));
            return std::nullopt;
        });
    if (stop)
        job::endWith(result, *stop);
    else
        result.rows = static_cast<int>(entries.size());
    return result;
}

UomSetWriteResult copyUomSet(const std::string& database, std::int32_t from, std::int32_t to,
                             const UomSetOptions& options) {
    // Refused before the database is opened; otherwise the source's own rows would make the target
    // id look taken.
    if (from == to)
        return job::stopped<UomSetWriteResult>(
            job::stopWith(JobFailure::InvalidRequest,
                          job::words("a set is copied to another id (", Parameter::CopyTo, " " + std::to_string(to) +
                                     " is the set's own id)"),
                          Parameter::CopyTo, std::to_string(to)));
    const std::string shown = job::displayName(database);
    UomSetWriteResult result;
    result.setId = to;
    const std::optional<Stop> stop =
        inWriteTransaction(database, options, [&](CDaoDatabase& db, bool& writing) -> std::optional<Stop> {
            const std::vector<std::pair<CString, CString>> rows = job::readUomSetRows(db, from);
            if (rows.empty())
                return Stop{JobFailure::UnknownUomSet, "UOM set " + std::to_string(from) + " is not in " + shown + "; " +
                                                           heldSets(job::listUomSets(db))};
            // Repeated types are the one problem that stops a copy. Empty units and units the
            // catalogue lacks are copied as they stand, since they are in the database already.
            // The "row" argument goes with the `line` values, which are row numbers here.
            for (UomSetProblem& problem : job::checkUomSetEntries(entriesOf(rows), "row"))
                if (problem.kind == UomSetProblemKind::DuplicateType) result.problems.push_back(std::move(problem));
            if (!result.problems.empty())
                return Stop{JobFailure::RefusedByCheck,
                            "UOM set " + std::to_string(from) + " gives " + plural(result.problems.size(), "type", "types") +
                                " again (row " + std::to_string(result.problems.front().line) + ": " +
                                result.problems.front().text +
                                "): which row a run reads first would depend on where the engine puts the copies; "
                                "nothing was written (export the set, correct the file and import it instead)"};
            // Comes after the checks on the source, so a missing source is reported even when the
            // target id is taken too.
            if (auto taken = requireNoSet(db, database, to)) return taken;
            writing = true;
            // The rows are added as they were read, without the passage through UTF-8 entries that
            // the check above uses.
            job::addUomSetRows(db, to, rows);
            result.rows = static_cast<int>(rows.size());
            return std::nullopt;
        });
    if (stop) {
        job::endWith(result, *stop);
        // The body sets the count before the commit, so a commit that fails would otherwise leave
        // a number of rows that were not kept.
        result.rows = 0;
    }
    return result;
}

UomSetWriteResult deleteUomSet(const std::string& database, std::int32_t id, const UomSetOptions& options) {
    UomSetWriteResult result;
    result.setId = id;
    const std::optional<Stop> stop =
        inWriteTransaction(database, options, [&](CDaoDatabase& db, bool& writing) -> std::optional<Stop> {
            // What cannot be read is told as such, before anything is removed.
            if (job::readUomSetRows(db, id).empty())
                return Stop{JobFailure::UnknownUomSet, "UOM set " + std::to_string(id) + " is not in " +
                                                           job::displayName(database) + "; " +
                                                           heldSets(job::listUomSets(db))};
            writing = true;
            // The count comes from the deletion itself, not from the read above, which only
            // settles that the set is there.
            result.rows = static_cast<int>(job::deleteUomSetRows(db, id));
            return std::nullopt;
        });
    if (stop) {
        job::endWith(result, *stop);
        // As with a copy, the count may have been set before the commit failed, and the rows are
        // then still in place.
        result.rows = 0;
    }
    return result;
}

}  // namespace tavrolin
