// UOM sets as things a user manages: the sets of a database listed with the
// units a run would not find in the catalogue, one set read as a run reads
// it, exported as CSV or JSON, imported from such a file with the check that
// a conversion makes, copied to a new id and deleted.
//
// Every write is one transaction of the database, on SQLite and PostgreSQL
// alike: it is done whole or not at all, and a refusal writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

// The files a set is exported to and imported from.
//
// CSV: a header line "type,unit", then one line per row of the set, in its
// order; fields holding a comma, a quote, a line break or spaces at either
// end are quoted ("..." with "" for a quote), and nothing is trimmed.
// JSON: {"uomSetId": ID, "entries": [{"type": ..., "unit": ...}, ...]}, one
// entry per line; an import also takes a bare array of such objects (what
// `tavrolin sets DB --set ID --json` prints) and ignores other keys.
enum class UomSetFormat { Csv, Json };

// One row of a set: a UOM type and the unit the set gives it.
struct UomSetEntry {
    std::string type;  // UTF-8
    std::string unit;
    // Where it stands: its line in the file it was read from, or for a set
    // read from a database its place in the set (1 for the first row).
    int line = 0;
};

// What the check of a set to be written finds in one entry.
enum class UomSetProblemKind {
    Malformed,           // not a (type, unit) entry of the file's format
    EmptyType,           // a type a run never looks up
    DuplicateType,       // a type already given (letter case aside): a run uses only the first
    EmptyUnit,           // a run would write values of the type in internal units with an empty [UOM]
    UnitNotInCatalogue,  // a run would write values of the type in internal units under that name
};

struct UomSetProblem {
    UomSetProblemKind kind = UomSetProblemKind::Malformed;
    int line = 0;  // as UomSetEntry::line; 0 for the file as a whole
    std::string type;
    std::string unit;
    int firstLine = 0;                     // DuplicateType: the line of the entry a run would use
    std::vector<std::string> suggestions;  // UnitNotInCatalogue: catalogue names near `unit`
    std::string text;                      // the problem in words, without its line
};

// Empty units and units the catalogue lacks may be written anyway (see
// UomSetOptions::allowInternal); the other problems never are.
TAVROLIN_JOB_API bool allowedWithInternalUnits(UomSetProblemKind kind);

struct UomSetOptions {
    int busyTimeoutMs = 5000;  // how long to wait for another program's lock
    // Import: write empty units and units the catalogue lacks as they are
    // (a run then writes values of those types in internal units).
    bool allowInternal = false;
};

// One set as `tavrolin sets DB` lists it.
struct UomSetInfo {
    std::int32_t id = 0;
    int types = 0;  // its rows
    // The distinct units a run would write values in internal units under
    // (an empty unit as ""), in the engine's order of names.
    std::vector<std::string> unitsNotInCatalogue;
};

// The outcome of each call: `failure` and `errorLine` as in ConvertResult
// (NotFound, CannotOpen, NotAProject, ReadOnly, UnknownUomSet,
// RefusedByCheck, Exists, Locked, DatabaseError, InvalidRequest).
struct UomSetListResult {
    JobFailure failure = JobFailure::None;
    std::string errorLine;
    Fault fault;
    std::vector<UomSetInfo> sets;  // by id
    bool ok() const { return failure == JobFailure::None; }
};

struct UomSetReadResult {
    JobFailure failure = JobFailure::None;
    std::string errorLine;
    Fault fault;
    std::vector<UomSetEntry> entries;  // as a run reads them, in its order
    bool ok() const { return failure == JobFailure::None; }
};

struct UomSetExportResult {
    JobFailure failure = JobFailure::None;
    std::string errorLine;
    Fault fault;
    std::string text;  // the file's contents
    int rows = 0;
    bool ok() const { return failure == JobFailure::None; }
};

struct UomSetWriteResult {
    JobFailure failure = JobFailure::None;
    std::string errorLine;
    Fault fault;
    std::int32_t setId = 0;  // the set written or removed
    int rows = 0;            // rows written (import, copy) or removed (delete)
    // What the check found, in line order: the reason of a RefusedByCheck,
    // or what allowInternal let through.
    std::vector<UomSetProblem> problems;
    bool ok() const { return failure == JobFailure::None; }
};

// The sets of `database` (a SQLite file or a postgresql:// URI).
TAVROLIN_JOB_API UomSetListResult listUomSets(const std::string& database, const UomSetOptions& options = {});

// Set `id` of `database`; UnknownUomSet when it holds no such set.
TAVROLIN_JOB_API UomSetReadResult readUomSet(const std::string& database, std::int32_t id,
                                             const UomSetOptions& options = {});

// The set `id` as a file of `format` (without one: JSON for a file whose
// name ends in ".json", CSV otherwise); with `file`, written there too, as a
// new file that appears whole or not at all (Exists when something is there;
// InvalidRequest for an empty or blank name).
TAVROLIN_JOB_API UomSetExportResult exportUomSet(const std::string& database, std::int32_t id,
                                                 std::optional<UomSetFormat> format,
                                                 const std::optional<std::string>& file = std::nullopt,
                                                 const UomSetOptions& options = {});

// The set `text` holds in `format`, each entry with its line, and the
// problems (Malformed only) of lines that are not entries.
struct UomSetParseResult {
    std::vector<UomSetEntry> entries;
    std::vector<UomSetProblem> problems;
};
TAVROLIN_JOB_API UomSetParseResult parseUomSet(const std::string& text, UomSetFormat format);
// The file's contents for `entries` (the JSON names `id`).
TAVROLIN_JOB_API std::string formatUomSet(const std::vector<UomSetEntry>& entries, UomSetFormat format,
                                          std::int32_t id);
// What a run would make of `entries` written as a set, as the import checks
// it, in line order.
TAVROLIN_JOB_API std::vector<UomSetProblem> checkUomSet(const std::vector<UomSetEntry>& entries);

// Reads `file` (its format given, or else told by its name's .csv or .json,
// or else by its first character), checks it and writes it as set `id`,
// which must hold no rows (Exists). Refused with its problems, and
// nothing written, when the file has any problem allowInternal does not let
// through.
TAVROLIN_JOB_API UomSetWriteResult importUomSet(const std::string& database, std::int32_t id, const std::string& file,
                                                std::optional<UomSetFormat> format = std::nullopt,
                                                const UomSetOptions& options = {});

// What importUomSet would find in `file`, writing nothing: the same refusal,
// or the problems allowInternal lets through and the entries' count (rows).
// A host that tells those problems before the import (Python's warnings)
// tells them before anything is written.
TAVROLIN_JOB_API UomSetWriteResult checkUomSetFile(const std::string& file,
                                                   std::optional<UomSetFormat> format = std::nullopt,
                                                   const UomSetOptions& options = {});

// Writes the rows of set `from`, in its order, as set `to`, which must hold
// no rows. A set that gives a type twice is refused (DuplicateType): which of
// its rows a run reads first would depend on where the engine puts them.
TAVROLIN_JOB_API UomSetWriteResult copyUomSet(const std::string& database, std::int32_t from, std::int32_t to,
                                              const UomSetOptions& options = {});

// Removes every row of set `id`; UnknownUomSet when there is none.
TAVROLIN_JOB_API UomSetWriteResult deleteUomSet(const std::string& database, std::int32_t id,
                                                const UomSetOptions& options = {});

}  // namespace tavrolin
