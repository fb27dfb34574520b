// UOM sets as JSON: {"uomSetId": ID, "entries": [{"type", "unit"}, ...]} or
// a bare array of entries, read event by event so that every entry is known
// by the line it begins on.
#include <iterator>
#include <nlohmann/json.hpp>

#include "job/UomSetFiles.h"

namespace tavrolin::job {

namespace {

using Json = nlohmann::json;

// A pointer into the text that counts the line ends it moves past, so that
// the reader knows at each event the line of the last character it read.
class LineCounting {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    LineCounting(const char* at, int* line) : m_at(at), m_line(line) {}
    reference operator*() const { return *m_at; }
    LineCounting& operator++() {
        if (*m_at == '\n') ++*m_line;
        ++m_at;
        return *this;
    }
    LineCounting operator++(int) {
        LineCounting before = *this;
        ++*this;
        return before;
    }
    bool operator==(const LineCounting& other) const { return m_at == other.m_at; }
    bool operator!=(const LineCounting& other) const { return m_at != other.m_at; }

private:
    const char* m_at;
    int* m_line;
};

// Takes the entries out of the reader's events. A container is one of:
// the object around the entries, the array of entries, an entry, or a value
// of another key, which is passed over.
class EntryReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit EntryReader(UomSetParseResult& result) : m_result(result) {}
    int line = 1;  // of the last character read

    bool null() { return scalar(nullptr); }
    bool boolean(bool) { return scalar(nullptr); }
    bool number_integer(number_integer_t) { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) { return scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) { return scalar(nullptr); }
    bool string(string_t& value) { return scalar(&value); }
    bool binary(binary_t&) { return scalar(nullptr); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(string_t& name) {
        m_frames.back().key = name;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // nlohmann's words, without its own prefix and position (the line is
        // the problem's).
        std::string text = error.what();
        if (const std::size_t colon = text.find(": "); colon != std::string::npos) text = text.substr(colon + 2);
        m_result.problems.push_back(malformed(line, "not JSON: " + text));
        return false;
    }

    // After the last event: what the file lacked as a whole.
    void finish() {
        if (m_seenRoot && !m_seenEntries && m_result.problems.empty())
            m_result.problems.push_back(malformed(0, "no \"entries\": the file holds {\"entries\": [{\"type\": ..., \"unit\": ...}, ...]}"));
    }

private:
    enum class Role { Wrapper, Entries, Entry, Passed };
    struct Frame {
        Role role;
        std::string key;  // of an object: the last key read
        int line = 0;     // of an entry: where it begins
        std::optional<std::string> type, unit;
        std::string problem;
    };

    // The role a value takes where it stands now, or the problem it is.
    Role roleHere(bool object, bool container, std::string& problem) const {
        if (m_frames.empty()) {
            if (container) return object ? Role::Wrapper : Role::Entries;
            problem = "the file holds a set as {\"entries\": [...]} or [...], not a single value";
            return Role::Passed;
        }
        const Frame& parent = m_frames.back();
        switch (parent.role) {
            case Role::Wrapper:
                if (parent.key != "entries") return Role::Passed;
                if (container && !object) return Role::Entries;
                problem = "\"entries\" is not an array";
                return Role::Passed;
            case Role::Entries:
                if (container && object) return Role::Entry;
                problem = "an entry is not an object {\"type\": ..., \"unit\": ...}";
                return Role::Passed;
            case Role::Entry:
                if (parent.key == "type" || parent.key == "unit") problem = "\"" + parent.key + "\" is not a string";
                return Role::Passed;
            case Role::Passed: return Role::Passed;
        }
        return Role::Passed;
    }

    bool open(bool object) {
        std::string problem;
        const Role role = roleHere(object, true, problem);
        report(problem);
        if (role == Role::Entries) m_seenEntries = true;
        m_seenRoot = true;
        m_frames.push_back({role, {}, line, std::nullopt, std::nullopt, {}});
        return true;
    }

    bool scalar(const std::string* text) {
        std::string problem;
        m_seenRoot = true;
        if (!m_frames.empty() && m_frames.back().role == Role::Entry) {
            Frame& entry = m_frames.back();
            std::optional<std::string>* field = entry.key == "type" ? &entry.type : entry.key == "unit" ? &entry.unit : nullptr;
            if (field != nullptr) {
                if (text == nullptr) {
                    entry.problem = "\"" + entry.key + "\" is not a string";
                } else if (*field) {
                    entry.problem = "the entry gives \"" + entry.key + "\" twice";
                } else {
                    *field = *text;
                }
            }
            return true;
        }
        roleHere(false, false, problem);
        report(problem);
        return true;
    }

    bool close() {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.role == Role::Entry) {
            if (frame.problem.empty() && !frame.type) frame.problem = "the entry has no \"type\"";
            if (frame.problem.empty() && !frame.unit) frame.problem = "the entry has no \"unit\"";
            if (frame.problem.empty())
                m_result.entries.push_back({std::move(*frame.type), std::move(*frame.unit), frame.line});
            else
                m_result.problems.push_back(malformed(frame.line, frame.problem));
        }
        return true;
    }

    void report(const std::string& problem) {
        if (problem.empty()) return;
        // Inside an entry a problem is the entry's, told at its line.
        if (!m_frames.empty() && m_frames.back().role == Role::Entry) {
            if (m_frames.back().problem.empty()) m_frames.back().problem = problem;
            return;
        }
        m_result.problems.push_back(malformed(line, problem));
    }

    UomSetParseResult& m_result;
    std::vector<Frame> m_frames;
    bool m_seenRoot = false;
    bool m_seenEntries = false;
};

std::string quotedString(const std::string& value) {
    return Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

UomSetParseResult parseUomSetJson(const std::string& text) {
    UomSetParseResult result;
    EntryReader reader(result);
    const char* begin = text.data();
    Json::sax_parse(LineCounting(begin, &reader.line), LineCounting(begin + text.size(), &reader.line), &reader);
    reader.finish();
    return result;
}

std::string formatUomSetJson(const std::vector<UomSetEntry>& entries, std::int32_t id) {
    std::string out = "{\n  \"uomSetId\": " + std::to_string(id) + ",\n  \"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"type\": " + quotedString(entries[i].type) +
               ", \"unit\": " + quotedString(entries[i].unit) + "}";
    return out + (entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace tavrolin::job
