// libtavrolin.so exports the members of TavrolinEntry and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> definedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only --demangle '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> symbols;
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type;
        std::getline(fields, name);
        if (!name.empty() && name.front() == ' ') name.erase(0, 1);
        symbols.push_back(name);
    }
    return symbols;
}

TEST(LibraryExports, DynamicSymbolTableHoldsTavrolinEntryOnly) {
    const std::vector<std::string> symbols = definedDynamicSymbols(TAVROLIN_LIBRARY_FILE);
    ASSERT_FALSE(symbols.empty()) << "could not read the symbols of " << TAVROLIN_LIBRARY_FILE;
    bool hasRun = false;
    for (const std::string& s : symbols) {
        EXPECT_EQ(s.rfind("tavrolin::TavrolinEntry::", 0), 0u) << "unexpected export: " << s;
        if (s.find("TavrolinEntry::tavrolin(") != std::string::npos) hasRun = true;
    }
    EXPECT_TRUE(hasRun);
}

}  // namespace
