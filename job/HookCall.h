// Calling a host's hook under the rule every job states: an exception it
// throws goes no further, its text ends the job as a stop.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace tavrolin::job {

// Runs `call`; true when it returned, false when it threw, with the hook's
// name and the exception's text in `failure`.
template <class Call>
bool callHook(const char* name, Call&& call, std::optional<std::string>& failure) {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (const std::exception& e) {
        failure = std::string(name) + " threw: " + e.what();
    } catch (...) {
        failure = std::string(name) + " threw an exception that is not a std::exception";
    }
    return false;
}

// The row count at which progress is told next, for an interval as given.
inline long long progressInterval(long long given) { return given < 1 ? 1 : given; }

}  // namespace tavrolin::job
