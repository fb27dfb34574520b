// The whole behaviour of `tavrolin convert` as one function: the checks, the
// backup, the run and its summary. The command prints what it returns; other
// hosts (the Python module) call it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tavrolin/String.h"

namespace tavrolin::cli {

struct ConvertRequest {
    std::string project;          // a SQLite file or a server address
    std::int32_t setId = 0;
    std::string uomDb;            // the database of the UOM set; empty: the project
    double ambientPressure = 101325.0;
    bool dryRun = false;          // run on a private copy; the project is only read
    std::string backup;           // write a consistent copy here first; empty: none
    bool allowInternal = false;   // run even where values would be read or written in internal units
    int busyTimeoutMs = 5000;     // how long to wait for another program's lock
};

struct ConvertHooks {
    // Each message of the library, as it is shown.
    std::function<void(const CString&)> onMessage;
    // After each row the run walks; `total` is the number of stored values.
    std::function<void(long long done, long long total)> onProgress;
    // Polled after each row; true stops the run cleanly: the rows written so
    // far are committed and stay written, and the summary says "cancelled".
    std::function<bool()> stopRequested;
};

struct ConvertOutcome {
    int status = 0;         // the command's exit status (cli/ExitStatus.h)
    std::string errorLine;  // the one line printed for a refusal or failure; empty when done
    // What `convert --json` prints; null when the job was refused before
    // reading the project.
    nlohmann::json summary;
};

ConvertOutcome runConvertJob(const ConvertRequest& request, const ConvertHooks& hooks);

}  // namespace tavrolin::cli
