// The steps of the conversion job, in the order runConvertJob takes them,
// and the state they hand on. Each step answers nothing when the job goes
// on, or the refusal or failure that ends it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/ProjectQueries.h"
#include "job/Stop.h"
#include "job/UnitCheck.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/Database.h"
#include "tavrolin/String.h"

namespace tavrolin::job {

using Step = std::optional<Stop>;

struct JobState {
    JobState(const ConvertRequest& r, const ConvertHooks& h) : request(r), hooks(h) {}

    const ConvertRequest& request;
    const ConvertHooks& hooks;
    std::string shownProject;  // the project's name without a password
    std::string shownUomDb;    // the UOM database's name without a password
    bool separateUomDb = false;

    CDaoDatabase project;      // in a dry run, a private copy
    CDaoDatabase uomFile;      // the UOM database, when it is not the project
    CDaoDatabase* uomDb = &project;

    ProjectCensus census;
    std::vector<std::pair<CString, CString>> pairs;  // the set's (type, unit) rows
    UnitProblems problems;
    ConvertSummary summary;
};

// The arguments and the files they name, before anything is opened.
Step checkRequest(JobState& job);
// The project (a private copy for a dry run), and whether it may be written.
Step openProject(JobState& job);
// What a run will meet, read inside the engine; a project it could not read
// through is refused here.
Step surveyProjectTables(JobState& job);
// The UOM set, read exactly as the run will read it.
Step readUomSetRows(JobState& job);
// Values that the run could only take as, or write in, internal units.
Step checkBeforeWriting(JobState& job);
// A consistent copy of the project, when asked for.
Step backUp(JobState& job);
// The library's run on the project, with the host's hooks; then what the
// database holds, whatever the run believed it wrote.
Step runAndAccount(JobState& job);

// A database error as the job tells it: a fault of the machine or a lock
// for what it is, anything else as `kind` with `what` and advice.
// `otherwiseNames`, when given, is named after the job's own advice.
Stop databaseStop(const JobState& job, const CDaoException& e, JobFailure kind, const std::string& what,
                  const std::string& otherwise = "", Parameter otherwiseNames = Parameter::None);

}  // namespace tavrolin::job
