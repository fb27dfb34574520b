// Loaded libraries are found under every versioned name they are installed
// with, and the library's entry object finds its own module however the host
// loaded it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "support/Command.h"
#include "tavrolin/ModuleState.h"
#include "tavrolin/String.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin {
namespace {

namespace fs = std::filesystem;

const std::string VERSION = TAVROLIN_VERSION;
const std::string MAJOR = VERSION.substr(0, VERSION.find('.'));

HMODULE handleOf(const std::string& name) { return GetModuleHandleW(CString::fromUtf8(name).c_str()); }

TEST(ModuleHandle, FindsTheLoadedPlatformUnderEachOfItsVersionedNames) {
    // This program is linked with libtavrolin-platform.so.MAJOR, a link to
    // libtavrolin-platform.so.VERSION.
    const HMODULE loaded = handleOf("libtavrolin-platform.so." + MAJOR);
    ASSERT_NE(loaded, nullptr);
    const std::string minor = VERSION.substr(0, VERSION.rfind('.'));
    const std::string names[] = {"libtavrolin-platform.so", "libtavrolin-platform.so." + VERSION,
                                 "libtavrolin-platform.so." + minor};
    for (const std::string& name : names) EXPECT_EQ(handleOf(name), loaded) << name;
}

TEST(ModuleHandle, RefusesOtherVersionsAndNamesThatAreNotVersions) {
    const std::string nextMajor = std::to_string(std::stoi(MAJOR) + 1);
    const std::string names[] = {
        // 1. another version, or more version than the file has
        "libtavrolin-platform.so." + nextMajor,
        "libtavrolin-platform.so." + VERSION + ".0",
        "libtavrolin-platform.so." + MAJOR + "0",
        // 2. tails that are not versions
        "libtavrolin-platform.so.",
        "libtavrolin-platform.so..0",
        "libtavrolin-platform.so.x",
        "libtavrolin-platform.so." + MAJOR + ".",
        // 3. other names of the same stem
        "libtavrolin-platform.s",
        "libtavrolin-platform",
        "tavrolin-platform.so",
    };
    for (const std::string& name : names) EXPECT_EQ(handleOf(name), nullptr) << name;
}

// Loads `file` in a child process and constructs an entry object of that very
// library; the child answers 0 when the object holds the library's handle.
int entryFindsItsModule(const std::string& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            _exit(3);
        }
        using Constructor = void (*)(TavrolinEntry*);
        auto construct = reinterpret_cast<Constructor>(dlsym(library, "_ZN8tavrolin13TavrolinEntryC1Ev"));
        auto destroy = reinterpret_cast<Constructor>(dlsym(library, "_ZN8tavrolin13TavrolinEntryD1Ev"));
        if (construct == nullptr || destroy == nullptr) _exit(4);
        alignas(TavrolinEntry) unsigned char storage[sizeof(TavrolinEntry)];
        auto* entry = reinterpret_cast<TavrolinEntry*>(storage);
        construct(entry);
        const HMODULE found = entry->m_hLibrary;
        destroy(entry);
        _exit(found == library ? 0 : found == nullptr ? 1 : 2);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ModuleHandle, TheEntryFindsItsLibraryUnderEveryInstalledName) {
    const std::string real = "libtavrolin.so." + VERSION;
    const std::string soname = TAVROLIN_LIBRARY_SONAME;
    const struct {
        const char* layout;
        std::string loadAs;
        bool linked;  // loadAs leads to `real` through links, as installed
    } cases[] = {
        {"the versioned file itself", real, false},
        {"the soname, a link", soname, true},
        {"the development name, a link to the soname", "libtavrolin.so", true},
        {"a plain file under the soname", soname, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path folder = dir.path();
        if (c.linked) {
            fs::copy_file(TAVROLIN_LIBRARY_FILE, folder / real);
            fs::create_symlink(real, folder / soname);
            if (c.loadAs != soname) fs::create_symlink(soname, folder / c.loadAs);
        } else {
            fs::copy_file(TAVROLIN_LIBRARY_FILE, folder / c.loadAs);
        }
        EXPECT_EQ(entryFindsItsModule((folder / c.loadAs).string()), 0) << c.layout;
    }
}

}  // namespace
}  // namespace tavrolin
