// A host of the checked conversion job: the project is refused, and left as
// it was, when the run could not convert it right (a set the database lacks,
// units the catalogue lacks, types the set lacks); else it is backed up and
// converted, with the summary printed as JSON.
//
//   checked_host PROJECT UOM_SET_ID [BACKUP]
#include <cstdio>
#include <cstdlib>

#include "tavrolin/ConvertJob.h"
#include "tavrolin/Units.h"

int main(int argc, char** argv) {
    using namespace tavrolin;
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s PROJECT UOM_SET_ID [BACKUP]\n", argv[0]);
        return 2;
    }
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
        std::fprintf(stderr, "%s: %s\n", failureName(result.failure), result.errorLine.c_str());
        return result.failure == JobFailure::DatabaseError || result.failure == JobFailure::Locked ? 3 : 2;
    }
    return 0;
}
