// A project's stored values as rows, and two copies of a project side by
// side, read through the record-set layer.
#include "tavrolin/ProjectRows.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "job/Databases.h"
#include "job/Failure.h"
#include "job/ProjectQueries.h"
#include "job/Stop.h"

namespace tavrolin {

namespace {

using job::Stop;

// A NULL column stays an empty optional, so a stored 0 or an empty unit can still be told from no
// value at all.
StoredCell cellOf(const job::StoredValue& v) {
    return {v.doubleValue, v.longValue, v.unit ? std::optional<std::string>(v.unit->toUtf8()) : std::nullopt};
}

// A read that failed, told for what it is: a value the layer cannot read or
// a lock as a database error, anything else as a database that is not a
// project.
Stop readStop(const CDaoException& e, const std::string& name) {
    const long code = job::errorCode(e);
    const bool readError = code == DAO_ERR_DATA_MISMATCH || code == DAO_ERR_BUSY;
    // The schema hint is added just when the exception brought no advice of its own and the
    // failure is neither a lock nor an unreadable value, since in those two cases the tables may
    // well be in order.
    std::string advice = job::adviceFor(e);
    if (advice.empty() && !readError)
        advice = "it needs TblFieldData and TblFieldLibrary with their columns (see " + job::schemaFileFor(name) + ")";
    // A lock also counts as a read error, so it is tested first here and for the kind below; the
    // other order would report it as a value that could not be read.
    const char* what = code == DAO_ERR_BUSY ? " is locked by another program: "
                       : readError          ? " could not be read to the end: "
                                            : " is not a project database: ";
    const JobFailure kind = code == DAO_ERR_BUSY ? JobFailure::Locked
                            : readError         ? JobFailure::DatabaseError
                                                : JobFailure::NotAProject;
    return {kind, job::displayName(name) + what + job::hidePasswords(job::describe(e), name) +
                      (advice.empty() ? "" : "; " + advice)};
}

constexpr auto failed = &job::stopped<ProjectRowsResult>;

// Compares the bytes and not with ==, so a NaN equals the same NaN, while 0.0 and -0.0 differ. Two
// missing values are equal; a missing one differs from any present one.
bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

}  // namespace

// The integer and the unit follow the rules of optional: both absent is equal, absent against 0 or
// "" is not. Units are compared byte for byte, so "m" and "M" differ.
bool sameStored(const StoredCell& a, const StoredCell& b) {
    return sameBits(a.doubleValue, b.doubleValue) && a.longValue == b.longValue && a.unit == b.unit;
}

// Reads the other copy whole into memory, then walks the project and pairs its rows by FieldID,
// then appends what the other copy alone holds. Filter, sort and limit come after that, in this
// order, so the limit counts rows that are really returned.
ProjectRowsResult readProjectRows(const ProjectRowsRequest& request) {
    if (request.project.empty()) return failed({JobFailure::InvalidRequest, "no project was named"});
    if (request.busyTimeoutMs < 0)
        return failed(job::stopWith(JobFailure::InvalidRequest, job::words(Parameter::BusyTimeout, " must not be negative"),
                                    Parameter::BusyTimeout, std::to_string(request.busyTimeoutMs)));
    // An empty other name asks for a plain listing: no row gets an other cell, and differingOnly
    // has no effect.
    const bool comparing = !request.other.empty();
    CDaoDatabase db;
    if (auto failure = job::openForReading(db, request.project, request.busyTimeoutMs))
        return failed({failure->kind, failure->line});

    // The other copy's rows by FieldID (the first of each id), and the
    // rows of its that the project lacks, in its order.
    std::unordered_map<std::int32_t, job::StoredValue> others;
    // The map has no order of its own, so the ids are also kept in the order they were read.
    std::vector<std::int32_t> otherOrder;
    if (comparing) {
        CDaoDatabase other;
        if (auto failure = job::openForReading(other, request.other, request.busyTimeoutMs))
            return failed({failure->kind, failure->line});
        try {
            job::forEachStoredValue(other, [&](const job::StoredValue& v) {
                // A repeated FieldID fails to insert and is skipped, so its later rows are neither
                // compared nor listed.
                if (others.try_emplace(v.fieldId, v).second) otherOrder.push_back(v.fieldId);
                return true;
            });
        } catch (const CDaoException& e) {
            return failed(readStop(e, request.other));
        }
    }

    ProjectRowsResult result;
    std::unordered_set<std::int32_t> seen;
    // Rows stop being read at the limit only where nothing is sorted or
    // left out after reading.
    const bool streaming = !request.byFieldId && !(comparing && request.differingOnly) && request.limit > 0;
    try {
        job::forEachStoredValue(db, [&](const job::StoredValue& v) {
            ProjectRow row{v.fieldId, v.fieldTypeId, v.fieldName.toUtf8(), v.uomType.toUtf8(), cellOf(v), std::nullopt,
                           false};
            if (comparing) {
                seen.insert(v.fieldId);
                // Project rows that share a FieldID are each compared with the same first row of
                // the other copy.
                if (auto it = others.find(v.fieldId); it != others.end()) row.other = cellOf(it->second);
                // The project's cell was filled just above, so it can be read without a test; the
                // other cell is tested first, and a row without one counts as differing.
                row.differs = !row.other || !sameStored(*row.value, *row.other);
            }
            result.rows.push_back(std::move(row));
            // Answering false ends the walk. With a limit of 3, the third row makes the size 3,
            // which is no longer below the limit, and no fourth row is read.
            return !streaming || result.rows.size() < request.limit;
        });
    } catch (const CDaoException& e) {
        return failed(readStop(e, request.project));
    }
    if (comparing) {
        // After a walk cut short at the limit, the seen ids are incomplete and this loop may
        // append ids the project does hold. They do no harm: the rows have already reached the
        // limit, so the final cut drops whatever is appended here.
        for (std::int32_t id : otherOrder) {
            if (seen.count(id) != 0) continue;
            const job::StoredValue& v = others.at(id);
            result.rows.push_back({v.fieldId, v.fieldTypeId, v.fieldName.toUtf8(), v.uomType.toUtf8(), std::nullopt,
                                   cellOf(v), true});
        }
    }
    if (comparing && request.differingOnly)
        result.rows.erase(std::remove_if(result.rows.begin(), result.rows.end(), [](const ProjectRow& r) { return !r.differs; }),
                          result.rows.end());
    // The sort is stable, so rows with the same FieldID keep the order in which they were read.
    if (request.byFieldId)
        std::stable_sort(result.rows.begin(), result.rows.end(),
                         [](const ProjectRow& a, const ProjectRow& b) { return a.fieldId < b.fieldId; });
    // A limit of 0 means no limit.
    if (request.limit > 0 && result.rows.size() > request.limit) result.rows.resize(request.limit);
    return result;
}

ProjectRowsResult compareProjects(const std::string& project, const std::string& other, int busyTimeoutMs) {
    // Refused here because readProjectRows would take an empty name as a plain listing and return
    // the project's rows as if they were the differences.
    if (other.empty()) return failed({JobFailure::InvalidRequest, "no other copy of the project was named"});
    ProjectRowsRequest request;
    request.project = project;
    request.other = other;
    request.differingOnly = true;
    request.busyTimeoutMs = busyTimeoutMs;
    return readProjectRows(request);
}

}  // namespace tavrolin
