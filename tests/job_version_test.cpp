// One version everywhere: the headers' macros, the library loaded and the
// command's -V.
#include <gtest/gtest.h>

#include <string>

#include "support/Command.h"
#include "tavrolin/Version.h"

namespace tavrolin {
namespace {

TEST(Version, TheMacrosTheLibraryAndTheCommandTellOneVersion) {
    const std::string fromMacros = std::to_string(TAVROLIN_VERSION_MAJOR) + "." +
                                   std::to_string(TAVROLIN_VERSION_MINOR) + "." +
                                   std::to_string(TAVROLIN_VERSION_PATCH);
    EXPECT_EQ(fromMacros, TAVROLIN_VERSION_STRING);
    EXPECT_EQ(std::string(version()), TAVROLIN_VERSION_STRING);
    const test::CommandResult command = test::runTavrolin({"-V"});
    ASSERT_EQ(command.status, 0) << command.err;
    EXPECT_EQ(command.out, "tavrolin " + std::string(version()) + "\n");
}

}  // namespace
}  // namespace tavrolin
