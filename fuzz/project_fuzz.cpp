// Fuzzes `tavrolin convert --dry-run` with project files mutated from seed
// projects: it never crashes, answers one of its exit statuses, leaves the
// file exactly as it was, and its summary is JSON whenever it gives one.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Run.h"
#include "fuzz/CliOutput.h"

namespace {

std::string g_dir, g_path;

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/tavrolin-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    g_dir = dir;
    g_path = g_dir + "/project.db";
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::unlink((g_path + "-journal").c_str());
    const char* argv[] = {"tavrolin", "convert", g_path.c_str(), "--set", "1", "--dry-run", "--quiet", "--json", nullptr};

    tavrolin::fuzz::CapturedStdout out;
    const int status = tavrolin::cli::runCli(8, argv);
    if (status < 0 || status > 3) std::abort();
    if (contents(g_path) != bytes) std::abort();  // a dry run writes nothing
    const std::string summary = out.text();
    if (!summary.empty() && !nlohmann::json::accept(summary)) std::abort();
    if (status == 0 && summary.empty()) std::abort();
    return 0;
}
