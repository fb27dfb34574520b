// The progress and output of tavrolin copy and tavrolin restore.
#include "cli/CommandWords.h"
#include "cli/CopyOutput.h"

#include <cstdio>

#include "cli/ExitStatus.h"
#include "cli/Format.h"
#include "cli/Progress.h"

namespace tavrolin::cli {

std::string shownText(const std::string& utf8) { return display(CString::fromUtf8(utf8)); }

void addCopyOutputOptions(CLI::App& cmd, CopyOutput& out) {
    cmd.add_flag("--quiet", out.quiet, "Print nothing on success (failures are still told)");
    cmd.add_flag("--json", out.json, "Print what was written as one JSON object on standard output");
}

int runCopyJob(const char* command, const CopyOutput& out, const std::function<CopyResult(const CopyHooks&)>& job,
               const std::function<void(const CopySummary&)>& print) {
    Progress progress(0, !out.quiet);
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
    if (out.quiet) return EXIT_OK;
    print(s);
    if (!s.columnsLeftOut.empty()) {
        std::fprintf(stderr, "  columns that one side lacks, not carried over:");
        for (const std::string& c : s.columnsLeftOut) std::fprintf(stderr, " %s", shownText(c).c_str());
        std::fprintf(stderr, "\n");
    }
    return EXIT_OK;
}

}  // namespace tavrolin::cli
