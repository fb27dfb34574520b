// tavrolin demo: writes the library's example project with a few hundred
// stored values and three UOM sets, to try the other commands on.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/CommandWords.h"
#include "cli/Commands.h"
#include "cli/Streams.h"
#include "cli/ExitStatus.h"
#include "tavrolin/DemoProject.h"

namespace tavrolin::cli {

namespace {

int writeDemo(const std::string& path) {
    const DemoResult result = writeDemoProject(path);
    if (!result.ok()) {
        std::fprintf(stderr, "tavrolin demo: %s\n", inCommandWords(result.fault).c_str());
        return exitStatusFor(result.failure);
    }
    if (!quiet())
        std::printf("%s: %lld stored values, %lld field types, UOM sets 1 (SI), 2 (US customary), 3 (metric engineering)\n",
                result.project.c_str(), result.storedValues, result.fieldTypes);
    return EXIT_OK;
}

}  // namespace

void addDemoCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("demo", "Write an example project with three UOM sets to FILE");
    // Shared with the callback, which reads the path after this function has returned.
    auto path = std::make_shared<std::string>();
    cmd->add_option("FILE", *path, "The new project file (must not exist), or a postgresql:// URI of a database without project tables")->required();
    cmd->callback([path, &status] { status = writeDemo(*path); });
}

}  // namespace tavrolin::cli
