// Fuzzes `tavrolin value` with any arguments: it never crashes, and when it
// answers 0 it has printed one finite number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Run.h"
#include "fuzz/CliOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are the input split at NUL bytes, at most eight of them.
    std::vector<std::string> args{"tavrolin", "value"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 10; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (args.size() < 10) args.push_back(current);
    std::vector<const char*> argv;
    bool help = false;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
        help = help || a.rfind("-h", 0) == 0 || a.rfind("--h", 0) == 0;
    }
    argv.push_back(nullptr);

    tavrolin::fuzz::CapturedStdout out;
    const int status = tavrolin::cli::runCli(static_cast<int>(args.size()), argv.data());
    if (status < 0 || status > 3) std::abort();
    if (status == 0 && !help) {
        const std::string text = out.text();
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || std::string(end) != "\n" || !std::isfinite(v)) std::abort();
    }
    return 0;
}
