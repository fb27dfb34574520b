// libtavrolin.so exports the members of TavrolinEntry and nothing else;
// libtavrolin-platform.so and libtavrolin-job.so export their public classes
// and functions only; the PostgreSQL engine's module, its entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the dynamic symbol tables of the built shared libraries with nm and compares the demangled
// names with what each may export. For three libraries the check goes both ways: a symbol must
// pass the rules on its name, and certain wanted ones must be there; the PostgreSQL module must
// match a list of one. When nm cannot be run or prints nothing the list is empty, and since a loop
// over it would find no fault, those three tests first assert that it is not.
std::vector<std::string> definedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only --demangle '" + library + "'";
    // The pipe is closed by pclose on each way out, including the early return; unique_ptr does
    // not call it for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> symbols;
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line holds address, type and name. The name is taken as the rest of the line because
        // demangled names contain spaces: "tavrolin::f(int, int)" would otherwise end at the
        // comma.
        fields >> address >> type;
        std::getline(fields, name);
        // Reading the type stops before the space that follows it, so the name begins with that
        // space; the prefix checks need it gone.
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
        // The loop only turns foreign names away, so the member that hosts call is looked for as
        // well.
        if (s.find("TavrolinEntry::tavrolin(") != std::string::npos) hasRun = true;
    }
    EXPECT_TRUE(hasRun);
}

// Searching backwards from position 0 can match only at the start, so the rest of a long name is
// not searched.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A symbol of the system's own namespace: a function, or a class's type
// information or virtual table.
bool isOurs(const std::string& s) {
    // A name from std:: does not pass, so a standard library template compiled in and left visible
    // is reported. Nor does an instance of a function template, even one of this namespace, since
    // its demangled name begins with the return type.
    return startsWith(s, "tavrolin::") || startsWith(s, "typeinfo for tavrolin::") ||
           startsWith(s, "typeinfo name for tavrolin::") || startsWith(s, "vtable for tavrolin::");
}

TEST(LibraryExports, PlatformExportsItsPublicApiOnly) {
    const std::vector<std::string> symbols = definedDynamicSymbols(TAVROLIN_PLATFORM_FILE);
    ASSERT_FALSE(symbols.empty()) << "could not read the symbols of " << TAVROLIN_PLATFORM_FILE;
    for (const std::string& s : symbols) {
        EXPECT_TRUE(isOurs(s)) << "unexpected export: " << s;
        // Names of this inner namespace pass isOurs, so they need a check of their own.
        EXPECT_FALSE(startsWith(s, "tavrolin::dao::")) << "engine internal exported: " << s;
        EXPECT_EQ(s.find("::State"), std::string::npos) << "private state exported: " << s;
    }
    // What hosts and libtavrolin.so call.
    for (const char* wanted :
         {"tavrolin::AfxGetModuleState()", "tavrolin::CHostApp::CHostApp()", "tavrolin::CDaoDatabase::IsOpen() const",
          "tavrolin::CDaoRecordset::MoveNext()", "typeinfo for tavrolin::CDaoException", "vtable for tavrolin::CWinApp"}) {
        // The whole demangled text must match, parameters and const included, so a changed
        // signature counts as missing.
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), wanted), symbols.end()) << "missing export: " << wanted;
    }
    // Engine plumbing is the layer's own, not the hosts'.
    for (const char* plumbing : {"connection()", "commitForSet", "noteBusyCommit", "::attach(", "::detach("})
        for (const std::string& s : symbols)
            EXPECT_FALSE(startsWith(s, "tavrolin::CDaoDatabase::") && s.find(plumbing) != std::string::npos)
                << "engine plumbing exported: " << s;
    // Matched up to the parenthesis only, which leaves the parameters of DFX_Text free to change.
    bool hasFieldExchange = false;
    for (const std::string& s : symbols) hasFieldExchange = hasFieldExchange || startsWith(s, "tavrolin::DFX_Text(");
    EXPECT_TRUE(hasFieldExchange);
}

TEST(LibraryExports, JobLibraryExportsItsApiOnly) {
    const std::vector<std::string> symbols = definedDynamicSymbols(TAVROLIN_JOB_FILE);
    ASSERT_FALSE(symbols.empty()) << "could not read the symbols of " << TAVROLIN_JOB_FILE;
    for (const std::string& s : symbols) {
        EXPECT_TRUE(isOurs(s)) << "unexpected export: " << s;
        // Looked for anywhere in the name, not just at its start: a function such as
        // "tavrolin::f(tavrolin::CString const&)" passes isOurs but shows an internal type among
        // its parameters.
        for (const char* inner : {"tavrolin::job::", "tavrolin::dao::", "tavrolin::CString", "findUnitIndex",
                                  "userToInternal", "CFieldDataSet", "TavrolinEntry"})
            EXPECT_EQ(s.find(inner), std::string::npos) << "internal exported: " << s;
    }
    // The "[abi:cxx11]" is the mark GCC puts on a function that returns the newer std::string, and
    // it is part of the name to match.
    for (const char* wanted : {"tavrolin::runConvertJob(tavrolin::ConvertRequest const&, tavrolin::ConvertHooks const&)",
                               "tavrolin::copyProject(tavrolin::CopyRequest const&, tavrolin::CopyHooks const&)",
                               "tavrolin::restoreProject(tavrolin::RestoreRequest const&, tavrolin::CopyHooks const&)",
                               "tavrolin::toJson[abi:cxx11](tavrolin::CopySummary const&, int)",
                               "typeinfo for tavrolin::UnknownUnitError"})
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), wanted), symbols.end()) << "missing export: " << wanted;
}

// The PostgreSQL engine's module is reached through its entry alone.
TEST(LibraryExports, PostgresModuleExportsItsEntryOnly) {
    const std::vector<std::string> symbols = definedDynamicSymbols(TAVROLIN_POSTGRES_FILE);
    // The entry has C linkage, so its name carries no namespace or parameters. An empty list
    // differs from the expected one, so an unreadable module fails here too.
    EXPECT_EQ(symbols, std::vector<std::string>{"tavrolin_postgres_engine"});
}

}  // namespace
