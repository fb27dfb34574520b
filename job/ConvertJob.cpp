// The conversion job as its steps, one after the other, one job at a time.
#include "tavrolin/ConvertJob.h"

#include <mutex>

#include "job/JobSteps.h"

namespace tavrolin {

namespace {

// The library's state is the process's (the host object of the module
// state, the message handler, the run observer, the UOM set cache): one run
// at a time.
std::mutex& jobMutex() {
    static std::mutex m;
    return m;
}

// The steps in order, each ending the job with its Stop.
ConvertResult runSteps(const ConvertRequest& request, const ConvertHooks& hooks) {
    job::JobState state(request, hooks);
    ConvertResult result;
    const auto stop = [&](const job::Stop& why, bool withSummary) {
        job::endWith(result, why);
        if (withSummary) result.summary = std::move(state.summary);
        return result;
    };
    // Until the set is read there is no summary to give.
    for (auto step : {job::checkRequest, job::openProject, job::surveyProjectTables, job::readUomSetRows})
        if (auto why = step(state)) return stop(*why, false);
    for (auto step : {job::checkBeforeWriting, job::backUp, job::runAndAccount})
        if (auto why = step(state)) return stop(*why, true);
    result.summary = std::move(state.summary);
    return result;
}

}  // namespace

ConvertResult runConvertJob(const ConvertRequest& request, const ConvertHooks& hooks) {
    std::lock_guard<std::mutex> one(jobMutex());
    try {
        return runSteps(request, hooks);
    } catch (const std::exception& e) {
        // What no step foresees (no memory left): told, never thrown.
        ConvertResult result;
        result.failure = JobFailure::Failed;
        result.errorLine = std::string("the job failed: ") + e.what();
        result.fault = job::faultOf(job::Stop{result.failure, result.errorLine});
        return result;
    }
}

const char* failureName(JobFailure failure) {
    switch (failure) {
        case JobFailure::None: return "none";
        case JobFailure::InvalidRequest: return "invalidRequest";
        case JobFailure::NotFound: return "notFound";
        case JobFailure::CannotOpen: return "cannotOpen";
        case JobFailure::NotAProject: return "notAProject";
        case JobFailure::ReadOnly: return "readOnly";
        case JobFailure::UnknownUomSet: return "unknownUomSet";
        case JobFailure::RefusedByCheck: return "refusedByCheck";
        case JobFailure::Exists: return "exists";
        case JobFailure::Locked: return "locked";
        case JobFailure::DatabaseError: return "databaseError";
        case JobFailure::Stopped: return "stopped";
        case JobFailure::Failed: return "failed";
        case JobFailure::UnknownUnit: return "unknownUnit";
        case JobFailure::IncompatibleUnits: return "incompatibleUnits";
        case JobFailure::NotFinite: return "notFinite";
    }
    return "failed";
}

}  // namespace tavrolin
