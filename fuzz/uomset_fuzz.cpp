// Fuzzes the reading of UOM set files: any bytes, as CSV or as JSON, give
// entries and problems without a crash, every line told lies in the text,
// and the entries read, written again, read back as the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavrolin/UomSets.h"

using namespace tavrolin;

namespace {

void require(bool promise) {
    if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const UomSetFormat format = data[0] % 2 == 0 ? UomSetFormat::Csv : UomSetFormat::Json;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    int lines = 1;
    for (char c : text) lines += c == '\n';

    const UomSetParseResult read = parseUomSet(text, format);
    for (const UomSetEntry& entry : read.entries) require(entry.line >= 1 && entry.line <= lines);
    for (const UomSetProblem& problem : read.problems) require(problem.line >= 0 && problem.line <= lines);
    for (const UomSetProblem& problem : checkUomSet(read.entries)) require(!problem.text.empty());

    // What is written in the format it was read in reads back the same.
    const UomSetParseResult again = parseUomSet(formatUomSet(read.entries, format, 1), format);
    require(again.problems.empty());
    require(again.entries.size() == read.entries.size());
    for (std::size_t i = 0; i < again.entries.size(); ++i)
        require(again.entries[i].type == read.entries[i].type && again.entries[i].unit == read.entries[i].unit);
    return 0;
}
