// A host of the checked conversion job: the project is refused, and left as
// it was, when the run could not convert it right (a set the database lacks,
// units the catalogue lacks, types the set lacks); else it is backed up and
// converted, with the summary printed as JSON and, beside its backup, the
// rows the run changed. Many projects are converted one job each.
//
//   checked_host PROJECT UOM_SET_ID [BACKUP]
//   checked_host --many UOM_SET_ID PROJECT...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/ManyProjects.h"
#include "tavrolin/ProjectRows.h"
#include "tavrolin/Units.h"
#include "tavrolin/Version.h"

namespace {

int statusOf(tavrolin::JobFailure failure) {
    using tavrolin::JobFailure;
    if (failure == JobFailure::None) return 0;
    return failure == JobFailure::DatabaseError || failure == JobFailure::Locked ? 3 : 2;
}

// Each project its own job and its own result.
int convertMany(std::int32_t setId, const std::vector<std::string>& projects) {
    tavrolin::ConvertRequest common;
    common.setId = setId;
    int worst = 0;
    for (const tavrolin::ProjectJobResult& done : tavrolin::convertProjects(projects, common)) {
        const tavrolin::ConvertResult& r = done.result;
        if (r.ok())
            std::printf("%s: %lld rows rewritten\n", done.project.c_str(), r.summary->rowsRewritten);
        else
            std::printf("%s: %s: %s\n", done.project.c_str(), tavrolin::failureName(r.failure), r.errorLine.c_str());
        worst = std::max(worst, statusOf(r.failure));
    }
    return worst;
}

std::string shown(const std::optional<tavrolin::StoredCell>& cell) {
    if (!cell) return "(no row)";
    const std::string value = cell->doubleValue ? std::to_string(*cell->doubleValue)
                              : cell->longValue ? std::to_string(*cell->longValue)
                                                : "NULL";
    return value + " " + (cell->unit ? "\"" + *cell->unit + "\"" : "NULL");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrolin;
    if (argc >= 4 && std::strcmp(argv[1], "--many") == 0)
        return convertMany(static_cast<std::int32_t>(std::atoi(argv[2])), std::vector<std::string>(argv + 3, argv + argc));
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s PROJECT UOM_SET_ID [BACKUP]\n       %s --many UOM_SET_ID PROJECT...\n",
                     argv[0], argv[0]);
        return 2;
    }
    // The headers and the library loaded are one build.
    if (std::strcmp(version(), TAVROLIN_VERSION_STRING) != 0)
        std::fprintf(stderr, "built against tavrolin %s, running with %s\n", TAVROLIN_VERSION_STRING, version());
    // One value by name, by the same rule as a run's check.
    std::printf("14.7 psig is %.10g bar(g)\n", convertValue(14.7, "psig", "bar(g)"));

    ConvertRequest request;
    request.project = argv[1];
    request.setId = static_cast<std::int32_t>(std::atoi(argv[2]));
    if (argc == 4) request.backup = argv[3];

    ConvertHooks hooks;
    hooks.onMessage = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };

    const ConvertResult result = runConvertJob(request, hooks);
    if (result.summary) std::printf("%s\n", toJson(*result.summary).c_str());
    if (!result.ok()) {
        // In the C++ API's own words (allowInternal, not --allow-internal).
        std::fprintf(stderr, "%s: %s\n", failureName(result.failure), result.errorLine.c_str());
        return statusOf(result.failure);
    }
    // What the run changed: the rows of the project that differ from its backup.
    if (request.backup) {
        const ProjectRowsResult changed = compareProjects(request.project, *request.backup);
        if (!changed.ok()) {
            std::fprintf(stderr, "%s: %s\n", failureName(changed.failure), changed.errorLine.c_str());
            return statusOf(changed.failure);
        }
        std::fprintf(stderr, "%zu rows differ from the backup\n", changed.rows.size());
        for (std::size_t i = 0; i < changed.rows.size() && i < 5; ++i)
            std::fprintf(stderr, "  FieldID %d: %s -> %s\n", changed.rows[i].fieldId, shown(changed.rows[i].other).c_str(),
                         shown(changed.rows[i].value).c_str());
    }
    return 0;
}
