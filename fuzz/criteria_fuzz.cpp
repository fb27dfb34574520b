// Fuzzes the parser of the texts that callers hand the record-set layer:
// filters and search criteria, bound column names and table sources.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dao/Criteria.h"
#include "tavrolin/String.h"

using namespace tavrolin;
using namespace tavrolin::dao;

namespace {

void check(const std::wstring& text) {
    if (const auto c = parseCriterion(text)) {
        // What is taken can be written again and reads back the same.
        if (c->column.empty()) std::abort();
        const std::wstring again = L"[" + CString::fromUtf8(c->column) + L"] = " + std::to_wstring(c->value);
        if (parseCriterion(again) != c) std::abort();
    }
    if (const auto name = parseColumnName(text)) {
        if (name->empty() || name->find(']') != std::string::npos) std::abort();
    }
    if (const auto table = parseTableSource(text)) {
        if (table->empty() || table->find(']') != std::string::npos) std::abort();
        // A source is the bracketed name and nothing else.
        if (text != L"[" + CString::fromUtf8(*table) + L"]") std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes read as UTF-8, as the layer's callers' texts come ...
    check(CString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
    // ... and one character per byte, to reach control characters and
    // code points UTF-8 cannot spell.
    std::wstring wide;
    for (std::size_t i = 0; i < size; ++i) wide += static_cast<wchar_t>(data[i]);
    check(wide);
    return 0;
}
