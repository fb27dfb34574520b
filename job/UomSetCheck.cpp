// The check of a UOM set before it is written, entry by entry.
#include "job/UomSetCheck.h"

#include <unordered_map>

#include "job/UnitCheck.h"
#include "units/Quantity.h"

namespace tavrolin::job {

namespace {

constexpr std::size_t SUGGESTIONS = 3;

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// " did you mean "a", "b" or "c"?", or nothing.
std::string didYouMean(const std::vector<std::string>& near) {
    // The text opens with "; " so that it can follow a finished statement. The first name is
    // tested before the last, so a single name gets no "or": one name gives ; did you mean "a"?
    // and two give ; did you mean "a" or "b"?
    std::string text;
    for (std::size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "; did you mean " : i + 1 == near.size() ? " or " : ", ") + quote(near[i]);
    return near.empty() ? text : text + "?";
}

// Gives the first reason found as a string literal, which the caller need not free, or null when
// both texts fit. NUL is looked for in the bytes as given, length is measured on the converted
// text.
const char* unstorable(const CString& type, const std::string& typeBytes, const CString& unit,
                       const std::string& unitBytes) {
    if (typeBytes.find('\0') != std::string::npos) return "the type holds a NUL byte, which no type name may hold";
    if (unitBytes.find('\0') != std::string::npos) return "the unit holds a NUL byte, which no unit name may hold";
    if (type.size() > MAX_UNIT_NAME_LENGTH) return "the type is longer than the 255 characters a type name may hold";
    if (unit.size() > MAX_UNIT_NAME_LENGTH) return "the unit is longer than the 255 characters a unit name may hold";
    return nullptr;
}

}  // namespace

// An entry yields at most one problem, since each test that fails ends its turn; the order of the
// tests therefore decides which kind is told.
std::vector<UomSetProblem> checkUomSetEntries(const std::vector<UomSetEntry>& entries, const std::string& place) {
    std::vector<UomSetProblem> problems;
    // Types folded as the run's lookups fold them, to the entry a run uses.
    std::unordered_map<std::wstring, const UomSetEntry*> first;
    for (const UomSetEntry& entry : entries) {
        UomSetProblem problem;
        problem.line = entry.line;
        problem.type = entry.type;
        problem.unit = entry.unit;
        const CString type = CString::fromUtf8(entry.type);
        const CString unit = CString::fromUtf8(entry.unit);
        // What no column stores whole: a NUL byte would cut the text short
        // where it is read back, and a longer text does not fit.
        if (const char* wrong = unstorable(type, entry.type, unit, entry.unit)) {
            problem.kind = UomSetProblemKind::Malformed;
            problem.text = wrong;
            problems.push_back(std::move(problem));
            continue;
        }
        // Tested before the map is touched, so a second empty type is again told as empty and not
        // as a duplicate.
        if (type.empty()) {
            problem.kind = UomSetProblemKind::EmptyType;
            problem.text = "an empty type, which a run never looks up (unit " + quote(entry.unit) + ")";
            problems.push_back(std::move(problem));
            continue;
        }
        CString key = type;
        key.MakeUpper();
        const auto [known, added] = first.try_emplace(key, &entry);
        if (!added) {
            problem.kind = UomSetProblemKind::DuplicateType;
            problem.firstLine = known->second->line;
            problem.text = "type " + quote(entry.type) + " is given at " + place + " " +
                           std::to_string(known->second->line) + " already" +
                           (known->second->type == entry.type ? "" : " (as " + quote(known->second->type) + ")") +
                           "; a run uses only the first";
            problems.push_back(std::move(problem));
            continue;
        }
        // Only the first entry of a type gets this far, so the unit of a repeat is not judged.
        if (!targetUnitUnknown(unit)) continue;
        if (unit.empty()) {
            problem.kind = UomSetProblemKind::EmptyUnit;
            problem.text = "type " + quote(entry.type) + " has an empty unit";
        } else {
            problem.kind = UomSetProblemKind::UnitNotInCatalogue;
            problem.suggestions = suggestUnits(unit, SUGGESTIONS);
            problem.text = quote(entry.unit) + " (type " + quote(entry.type) + ") is not in the catalogue" +
                           didYouMean(problem.suggestions);
        }
        problems.push_back(std::move(problem));
    }
    return problems;
}

}  // namespace tavrolin::job
