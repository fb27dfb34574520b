// UOM sets as CSV: a header line and one quoted-as-needed record per entry,
// nothing trimmed, every entry known by the line its record begins on.
#include <cctype>

#include "job/UomSetFiles.h"

namespace tavrolin::job {

namespace {

constexpr const char* BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Where a record ends at `at`: the length of the line end there (1 or 2),
// 0 when there is none.
std::size_t lineEndAt(const std::string& text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\n') return 1;
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
    return 0;
}

// Reads text from `at` to the end of the line (or the file), for a record
// that cannot be read further.
void skipLine(const std::string& text, std::size_t& at, int& line) {
    while (at < text.size() && text[at] != '\n') ++at;
    if (at < text.size()) {
        ++at;
        ++line;
    }
}

struct Record {
    std::vector<std::string> fields;
    std::string problem;  // why the record could not be read, if so
};

// Reads the record that begins at `at`, moving `at` past its line end and
// counting in `line` the lines it spans.
Record readRecord(const std::string& text, std::size_t& at, int& line) {
    Record record;
    for (;;) {
        std::string field;
        if (at < text.size() && text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) {
                    record.problem = "a quoted field is not closed";
                    return record;
                }
                const char c = text[at];
                if (c == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                if (c == '\n') ++line;
                field += c;
                ++at;
            }
            if (at < text.size() && text[at] != ',' && lineEndAt(text, at) == 0) {
                record.problem = "text after the closing quote of a field; quote the whole field";
                skipLine(text, at, line);
                return record;
            }
        } else {
            while (at < text.size() && text[at] != ',' && lineEndAt(text, at) == 0) {
                if (text[at] == '"') {
                    record.problem = "a quote in a field that is not quoted; quote the whole field, with \"\" for the quote";
                    skipLine(text, at, line);
                    return record;
                }
                field += text[at++];
            }
        }
        record.fields.push_back(std::move(field));
        if (at >= text.size()) return record;
        if (text[at] == ',') {
            ++at;
            continue;
        }
        at += lineEndAt(text, at);
        ++line;
        return record;
    }
}

bool sameWord(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return i == a.size() && b[i] == '\0';
}

// A field as written: quoted when reading it unquoted would not give it back
// (a comma, a quote, a line break), when it is empty (so that it shows), and
// when it begins or ends with white space, which other programs may trim.
std::string field(const std::string& value) {
    bool quote = value.empty() || std::isspace(static_cast<unsigned char>(value.front())) ||
                 std::isspace(static_cast<unsigned char>(value.back()));
    for (char c : value) quote = quote || c == ',' || c == '"' || c == '\n' || c == '\r';
    if (!quote) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

UomSetParseResult parseUomSetCsv(const std::string& text) {
    UomSetParseResult result;
    std::size_t at = text.rfind(BYTE_ORDER_MARK, 0) == 0 ? 3 : 0;
    int line = 1;
    bool header = true;
    while (at < text.size()) {
        if (const std::size_t end = lineEndAt(text, at); end > 0) {
            at += end;
            ++line;
            continue;
        }
        const int first = line;
        Record record = readRecord(text, at, line);
        if (!record.problem.empty()) {
            result.problems.push_back(malformed(first, record.problem));
            header = false;
            continue;
        }
        if (header) {
            header = false;
            if (record.fields.size() == 2 && sameWord(record.fields[0], "type") && sameWord(record.fields[1], "unit"))
                continue;
            result.problems.push_back(malformed(first, "the first line is not the header \"type,unit\""));
            if (record.fields.size() != 2) continue;
        }
        if (record.fields.size() != 2) {
            result.problems.push_back(malformed(
                first, std::to_string(record.fields.size()) + " field" + (record.fields.size() == 1 ? "" : "s") +
                           " where an entry has 2 (type,unit)"));
            continue;
        }
        result.entries.push_back({std::move(record.fields[0]), std::move(record.fields[1]), first});
    }
    if (header) result.problems.push_back(malformed(0, "the file is empty; it needs the header \"type,unit\""));
    return result;
}

std::string formatUomSetCsv(const std::vector<UomSetEntry>& entries) {
    std::string out = "type,unit\n";
    for (const UomSetEntry& entry : entries) out += field(entry.type) + "," + field(entry.unit) + "\n";
    return out;
}

UomSetFormat guessUomSetFormat(const std::string& fileName, const std::string& text) {
    const auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        if (fileName.size() < s.size()) return false;
        return sameWord(fileName.substr(fileName.size() - s.size()), suffix);
    };
    if (endsWith(".csv")) return UomSetFormat::Csv;
    if (endsWith(".json")) return UomSetFormat::Json;
    std::size_t at = text.rfind(BYTE_ORDER_MARK, 0) == 0 ? 3 : 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at < text.size() && (text[at] == '[' || text[at] == '{') ? UomSetFormat::Json : UomSetFormat::Csv;
}

}  // namespace tavrolin::job
