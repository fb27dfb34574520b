// The stored values of a project as rows, alone or beside those of another
// copy of the project (a backup beside the project converted), and the rows
// in which two copies differ: what `tavrolin show` and `show --compare`
// list, for any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrolin/Errors.h"
#include "tavrolin/JobApi.h"

namespace tavrolin {

// One row's stored value as the database holds it (NULL as absent).
struct StoredCell {
    std::optional<double> doubleValue;
    std::optional<std::int32_t> longValue;
    std::optional<std::string> unit;  // UTF-8
};

// True when the two hold the same value and unit, bit for bit (NaN as its
// bits).
TAVROLIN_JOB_API bool sameStored(const StoredCell& a, const StoredCell& b);

struct ProjectRow {
    std::int32_t fieldId = 0;
    std::int32_t fieldTypeId = 0;
    std::string fieldName;  // from TblFieldLibrary, empty when the type is not there
    std::string uomType;    // [UOMBasis] of the field type
    // In the project; absent for a FieldID that only the other copy holds.
    std::optional<StoredCell> value;
    // In the other copy; absent for a FieldID it lacks (or when there is none).
    std::optional<StoredCell> other;
    // With another copy: the value or unit differs, or one copy lacks the row.
    bool differs = false;
};

struct ProjectRowsRequest {
    std::string project = {};  // a SQLite file or a postgresql:// URI
    std::string other = {};    // the other copy; empty: the project alone
    // With `other`: only the rows that differ.
    bool differingOnly = false;
    // By FieldID (a server keeps no order of its own); false: as the
    // project's table stores them, the rows only the other copy holds last.
    bool byFieldId = true;
    std::size_t limit = 0;  // the first rows only; 0: all
    int busyTimeoutMs = 5000;
    // Of a FieldID held more than once, the other copy's first row is the one
    // beside each of the project's.
};

struct ProjectRowsResult {
    JobFailure failure = JobFailure::None;  // NotFound, CannotOpen, NotAProject, Locked, DatabaseError, InvalidRequest
    std::string errorLine;
    Fault fault;
    std::vector<ProjectRow> rows;
    bool ok() const { return failure == JobFailure::None; }
};

// The rows of the request. Both copies are only read. Never throws for what
// the databases hold.
TAVROLIN_JOB_API ProjectRowsResult readProjectRows(const ProjectRowsRequest& request);

// The rows in which `project` and `other` differ, by FieldID, with the value
// and unit of each side: readProjectRows with differingOnly.
TAVROLIN_JOB_API ProjectRowsResult compareProjects(const std::string& project, const std::string& other,
                                                   int busyTimeoutMs = 5000);

}  // namespace tavrolin
