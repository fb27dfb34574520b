// The progress and output of tavrolin copy and tavrolin restore.
#include "cli/CommandWords.h"
#include "cli/CopyOutput.h"

#include <cstdio>

#include "cli/ExitStatus.h"
#include "cli/Format.h"
#include "cli/Progress.h"
#include "cli/Streams.h"

namespace tavrolin::cli {

// Runs a copy or restore job given as a function and turns its result into terminal output and an
// exit status. The job reports rows through the hooks, which drive the progress bar; its result
// then leads to an error line, a JSON object, silence or the caller's print function.
std::string shownText(const std::string& utf8) { return display(CString::fromUtf8(utf8)); }

void addCopyOutputOptions(CLI::App& cmd, CopyOutput& out) {
    cmd.add_flag("--json", out.json, "Print what was written as one JSON object on standard output");
}

int runCopyJob(const char* command, const CopyOutput& out, const std::function<CopyResult(const CopyHooks&)>& job,
               const std::function<void(const CopySummary&)>& print) {
    Progress progress(0, !quiet());
    CopyHooks hooks;
    hooks.onProgress = [&](long long done, long long total) {
        progress.setTotal(total);
        progress.stepTo(done);
    };
    hooks.progressEveryRows = 1024;
    const CopyResult result = job(hooks);
    progress.finish();
    if (!result.ok()) {
        std::fprintf(stderr, "tavrolin %s: %s\n", command, shownText(inCommandWords(result.fault)).c_str());
        return exitStatusFor(result.failure);
    }
    const CopySummary& s = *result.summary;
    if (out.json) {
        std::printf("%s\n", toJson(s).c_str());
        return EXIT_OK;
    }
    if (!s.columnsLeftOut.empty()) {
        std::string columns;
        for (const std::string& c : s.columnsLeftOut) columns += " " + shownText(c);
        warn("tavrolin %s: warning: columns that one side lacks, not carried over:%s\n", command, columns.c_str());
    }
    if (!quiet()) print(s);
    return EXIT_OK;
}

}  // namespace tavrolin::cli
