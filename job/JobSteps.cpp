// The job's steps up to the run: the request, the project, its survey, the
// UOM set, the check before writing and the backup.
#include "job/JobSteps.h"

#include <cctype>
#include <cmath>

#include "job/Databases.h"
#include "job/Failure.h"
#include "job/Files.h"

namespace tavrolin::job {

// Carries a conversion job from its request to the point where rows may be written. Each step
// works on the shared JobState and returns nothing to go on, or a Stop that ends the job. The
// order matters: checkRequest sets the shown names and separateUomDb, openProject opens what the
// survey reads, and the census and the set's pairs meet in checkBeforeWriting, with backUp after
// it. databaseStop gives the errors caught once the project is open a common form.
Stop databaseStop(const JobState& job, const CDaoException& e, JobFailure kind, const std::string& what,
                  const std::string& otherwise, Parameter otherwiseNames) {
    std::string advice = adviceFor(e);
    // The caller's advice is used only when adviceFor has none for the code. The parameter's name
    // completes that fallback, so it is appended only then.
    const bool own = advice.empty();
    if (own) advice = otherwise;
    const std::string text = hidePasswords(hidePasswords(describe(e), job.request.project), job.request.uomDb);
    // A fault of the database itself comes first and replaces the caller's kind, wording and
    // advice.
    if (isDatabaseFault(e)) return {JobFailure::DatabaseError, "could not read " + job.shownProject + ": " + text};
    if (errorCode(e) == DAO_ERR_BUSY) kind = JobFailure::Locked;
    const std::string line = what + ": " + text + (advice.empty() ? "" : "; " + advice);
    if (own && otherwiseNames != Parameter::None) return stopWith(kind, words(line, otherwiseNames));
    return {kind, line};
}

Step checkRequest(JobState& job) {
    const ConvertRequest& r = job.request;
    job.shownProject = displayName(r.project);
    if (r.project.empty()) return Stop{JobFailure::InvalidRequest, "no project was named"};
    // The negated comparison also refuses NaN, for which > is false, along with 0 and negative
    // numbers; isfinite then catches infinity.
    if (!(r.ambientPressure > 0.0) || !std::isfinite(r.ambientPressure))
        return stopWith(JobFailure::InvalidRequest, words(Parameter::AmbientPressure, " must be a positive number of Pa"),
                        Parameter::AmbientPressure, numberText(r.ambientPressure));
    if (r.busyTimeoutMs < 0)
        return stopWith(JobFailure::InvalidRequest, words(Parameter::BusyTimeout, " must not be negative"),
                        Parameter::BusyTimeout, std::to_string(r.busyTimeoutMs));
    // An empty name (an unset variable in a script) must not silently mean
    // "no backup".
    if (r.backup && blank(*r.backup))
        return stopWith(JobFailure::InvalidRequest,
                        words(Parameter::Backup, " names no file; give the backup's name, or leave ", Parameter::Backup,
                              " out"),
                        Parameter::Backup, *r.backup);
    if (auto failure = checkDatabaseFileKind(r.project, !r.dryRun)) {
        // A dry run only reads the project.
        if (failure->kind == JobFailure::ReadOnly)
            return stopWith(JobFailure::ReadOnly, words(failure->line, ", or use ", Parameter::DryRun));
        return Stop{failure->kind, failure->line};
    }
    // On a server the backup is a new schema of the project's database, which
    // the server refuses when it exists.
    const bool backupIsSchema = engineOf(r.project).copies == DaoEngine::Copies::WithinServer;
    if (r.backup && !backupIsSchema) {
        // Checked now so that an unusable name stops the job before the project is opened. The
        // reason comes back as text alone, so pathExists tells an existing file from the other
        // cases.
        if (std::string why = checkBackupFile(*r.backup); !why.empty()) {
            if (pathExists(*r.backup)) return existsStop(words(why), displayName(*r.backup));
            return Stop{JobFailure::CannotOpen, why};
        }
    }
    // PostgreSQL keeps names that begin with pg_ for its own schemas.
    if (r.backup && backupIsSchema && r.backup->rfind("pg_", 0) == 0)
        return stopWith(JobFailure::InvalidRequest,
                        words("backup schema ", *r.backup, ": names that begin with pg_ are PostgreSQL's own; choose another"),
                        Parameter::Backup, *r.backup);
    // The names are compared as text: "a.db" and "./a.db" count as two databases, and the second
    // is opened on its own.
    job.separateUomDb = !r.uomDb.empty() && r.uomDb != r.project;
    job.shownUomDb = displayName(job.separateUomDb ? r.uomDb : r.project);
    if (job.separateUomDb) {
        if (auto failure = checkDatabaseFileKind(r.uomDb, false)) return Stop{failure->kind, failure->line};
    }
    return std::nullopt;
}

Step openProject(JobState& job) {
    const ConvertRequest& r = job.request;
    try {
        const DaoOpenOptions options = projectOpenOptions(r.busyTimeoutMs, r.runsAtOnce);
        if (r.dryRun)
            job.project.OpenCopyOf(r.project, options);
        else
            job.project.Open(r.project, options);
    } catch (const CDaoException& e) {
        const OpenFailure failure = describeOpenFailure(e, r.project);
        return Stop{failure.kind, failure.line};
    }
    // Opening can succeed on a project that cannot be written, so a real run asks here, before the
    // survey spends time on it.
    if (!r.dryRun && job.project.IsReadOnly())
        return stopWith(JobFailure::ReadOnly,
                        words(job.shownProject + " cannot be written: " + job.project.ReadOnlyReason() + "; " +
                                  (isServerName(r.project) ? "grant the role UPDATE on TblFieldData"
                                                           : "make the file and its folder writable") +
                                  ", or use ",
                              Parameter::DryRun));
    return std::nullopt;
}

Step surveyProjectTables(JobState& job) {
    try {
        job.census = surveyProject(job.project);
    } catch (const CDaoException& e) {
        // For a mismatch or a busy database adviceFor has the advice, so these two cases pass no
        // fallback.
        if (errorCode(e) == DAO_ERR_DATA_MISMATCH)
            return databaseStop(job, e, JobFailure::DatabaseError,
                                job.shownProject + " holds a value the run cannot read; nothing was written");
        if (errorCode(e) == DAO_ERR_BUSY)
            return databaseStop(job, e, JobFailure::Locked, job.shownProject + " is locked by another program");
        // Any other error is taken to mean that the tables or columns are not there, unless
        // databaseStop recognises a database fault.
        return databaseStop(job, e, JobFailure::NotAProject, job.shownProject + " is not a project database",
                            "it needs TblFieldData and TblFieldLibrary with their columns (see " +
                                schemaFileFor(job.request.project) + ")");
    }
    return std::nullopt;
}

Step readUomSetRows(JobState& job) {
    const ConvertRequest& r = job.request;
    if (job.separateUomDb) {
        if (auto failure = openForReading(job.uomFile, r.uomDb, r.busyTimeoutMs))
            return Stop{failure->kind, failure->line};
        // This points into job itself, so a copy of the JobState would still refer to the
        // original's uomFile. Without a separate database the pointer keeps the value it came
        // with.
        job.uomDb = &job.uomFile;
    }
    std::map<std::int32_t, int> sets;
    try {
        // The list of sets serves only the message for an unknown set; it is read here so that an
        // error in either query is worded by the same handler.
        sets = listUomSets(*job.uomDb);
        job.pairs = readUomSet(*job.uomDb, r.setId);
    } catch (const CDaoException& e) {
        if (errorCode(e) == DAO_ERR_BUSY)
            return databaseStop(job, e, JobFailure::Locked, job.shownUomDb + " is locked by another program");
        return databaseStop(job, e, JobFailure::NotAProject, job.shownUomDb + " holds no readable UOM sets",
                            "it needs TblUOMSetDetail with UOMSetID, UOMType and Unit; name another with ",
                            Parameter::UomDb);
    }
    // A set without rows counts as unknown. With setId 7 in a database that holds sets 1 and 3,
    // the line says that set 7 is not there and that it holds sets 1, 3; the map yields the ids in
    // ascending order.
    if (job.pairs.empty()) {
        std::string held;
        for (const auto& [id, types] : sets) held += (held.empty() ? "" : ", ") + std::to_string(id);
        return stopWith(JobFailure::UnknownUomSet,
                        words("UOM set " + std::to_string(r.setId) + " is not in " + job.shownUomDb +
                                  (held.empty() ? std::string("; it holds no UOM sets") : "; it holds sets " + held) +
                                  " (see ",
                              ErrorText::Part{Parameter::UomSetList, job.shownUomDb}, ")"),
                        Parameter::SetId, std::to_string(r.setId));
    }

    // Filled only once the set is known to have rows, so a job that stops earlier leaves these
    // fields untouched. The counts come from the first survey; the second one in
    // checkBeforeWriting does not update them.
    ConvertSummary& s = job.summary;
    s.project = job.shownProject;
    s.uomDatabase = job.shownUomDb;
    s.uomSetId = r.setId;
    s.ambientPressurePa = r.ambientPressure;
    s.dryRun = r.dryRun;
    s.allowInternal = r.allowInternal;
    s.storedValues = job.census.contents.storedValues;
    s.fieldTypes = job.census.contents.fieldTypes;
    return std::nullopt;
}

Step checkBeforeWriting(JobState& job) {
    job.problems = findUnitProblems(job.census, job.pairs);
    if (job.problems.any()) {
        // The quick census counts rows without a value too, which a run
        // leaves alone: the rows are walked to tell exactly what the run meets.
        try {
            job.census = surveyProjectExactly(job.project);
        } catch (const CDaoException& e) {
            return databaseStop(job, e, JobFailure::DatabaseError, job.shownProject + " could not be read to the end");
        }
        // The findings can vanish here: if the only row with a problem holds no value, the quick
        // census reports it, the exact one does not, and the job goes on.
        job.problems = findUnitProblems(job.census, job.pairs);
    }
    // Stored before the decision, so the summary has the findings both when the job is refused and
    // when allowInternal lets it continue.
    job.summary.check = findingsOf(job.problems);
    if (job.problems.any() && !job.request.allowInternal) {
        job.summary.status = RunStatus::Refused;
        return stopWith(JobFailure::RefusedByCheck,
                        words(job.shownProject + ": " + countLine(job.problems, job.request.setId) +
                                  "; nothing was written (correct them, or run with ",
                              Parameter::AllowInternal, " to convert anyway)"));
    }
    return std::nullopt;
}

Step backUp(JobState& job) {
    if (!job.request.backup) return std::nullopt;
    // The summary names the backup only once it is whole and synced; a
    // backup that fails ends the job before any row is converted, and the
    // summary says so.
    const auto ended = [&](Stop stop) {
        job.summary.status = stop.kind == JobFailure::DatabaseError || stop.kind == JobFailure::Locked
                                 ? RunStatus::DatabaseError
                                 : RunStatus::Refused;
        stop.line += "; nothing was converted";
        // The structured text gets the same ending as the plain line, so that both say the same. A
        // stop without parts stays without them; otherwise its text would hold the ending and
        // nothing else.
        if (!stop.fault.text.parts.empty()) addParts(stop.fault.text, "; nothing was converted");
        job.summary.error = stop.line;
        return stop;
    };
    try {
        job.project.BackupTo(*job.request.backup);
    } catch (const CDaoException& e) {
        // In the same words for a file and for a schema on a server.
        if (errorCode(e) == DAO_ERR_EXISTS)
            return ended(existsStop(words(std::string(engineOf(job.request.project).copies == DaoEngine::Copies::WithinServer
                                                          ? "backup schema "
                                                          : "backup file ") +
                                          displayName(*job.request.backup) + " exists already; choose a new name or remove it"),
                                    displayName(*job.request.backup)));
        // A name the server would cut, refused before anything was made.
        const JobFailure kind = errorCode(e) == DAO_ERR_UNSUPPORTED ? JobFailure::InvalidRequest : JobFailure::DatabaseError;
        // databaseStop may still change the kind to Locked or DatabaseError, so ended takes the
        // summary's status from the stop it receives, not from the kind chosen above.
        return ended(databaseStop(job, e, kind, "could not write the backup " + displayName(*job.request.backup)));
    }
    job.summary.backup = displayName(*job.request.backup);
    return std::nullopt;
}

}  // namespace tavrolin::job
