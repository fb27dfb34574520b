// The job's summary as the JSON object that `tavrolin convert --json` prints
// and the Python module hands back as a dict.
#include <nlohmann/json.hpp>

#include "tavrolin/ConvertJob.h"

namespace tavrolin {

namespace {

// A status without a case here falls through to the last return and is told as "ok", so a new
// RunStatus value needs its own case.
const char* statusName(RunStatus status) {
    switch (status) {
        case RunStatus::Ok: return "ok";
        case RunStatus::Refused: return "refused";
        case RunStatus::DatabaseError: return "databaseError";
        case RunStatus::Cancelled: return "cancelled";
    }
    return "ok";
}

// The three flags pick which keys an entry gets beside "rows", because the lists of the check do
// not all fill the same fields. For example, false, true, true gives entries with unit, rows and
// suggestions but no type. An empty list comes out as [], not null, since `out` starts as an
// array.
nlohmann::json findings(const std::vector<CheckFinding>& list, bool type, bool unit, bool suggestions) {
    nlohmann::json out = nlohmann::json::array();
    for (const CheckFinding& f : list) {
        nlohmann::json j;
        if (type) j["type"] = f.type;
        if (unit) j["unit"] = f.unit;
        j["rows"] = f.rows;
        if (suggestions) j["suggestions"] = f.suggestions;
        out.push_back(std::move(j));
    }
    return out;
}

// Only counts above 0 get a key, so with nullUnit 3 and the rest 0 the result is {"nullUnit": 3}.
// Starting from object() makes it {} when all are 0, where a plain json value would be null.
nlohmann::json leftAlone(const RowsLeftAlone& left) {
    nlohmann::json j = nlohmann::json::object();
    const std::pair<const char*, long long> counts[] = {
        {"nullUnit", left.nullUnit},         {"percent", left.percent},
        {"noValue", left.noValue},           {"unknownFieldType", left.unknownFieldType},
        {"emptyUomType", left.emptyUomType}, {"outOfRange", left.outOfRange}};
    for (const auto& [key, n] : counts)
        if (n > 0) j[key] = n;
    return j;
}

}  // namespace

std::string toJson(const ConvertSummary& s, int indent) {
    // nlohmann::json keeps its keys sorted by name, so the order of the assignments below does not
    // show in the output.
    nlohmann::json j;
    j["project"] = s.project;
    j["uomDatabase"] = s.uomDatabase;
    j["uomSetId"] = s.uomSetId;
    j["ambientPressurePa"] = s.ambientPressurePa;
    j["dryRun"] = s.dryRun;
    j["allowInternal"] = s.allowInternal;
    // An unset optional leaves its key out instead of writing null; readers must test for the key.
    // The same goes for "error" and "commitError".
    if (s.backup) j["backup"] = *s.backup;
    j["storedValues"] = s.storedValues;
    j["fieldTypes"] = s.fieldTypes;
    j["check"] = {{"storedUnitsNotInCatalogue", findings(s.check.storedUnitsNotInCatalogue, false, true, true)},
                  {"typesNotInSet", findings(s.check.typesNotInSet, true, false, false)},
                  {"setUnitsNotInCatalogue", findings(s.check.setUnitsNotInCatalogue, true, true, true)}};
    j["rowsRead"] = s.rowsRead;
    j["rowsRewritten"] = s.rowsRewritten;
    j["rowsLost"] = s.rowsLost;
    j["rowsChanged"] = s.rowsChanged;
    j["rowsLeftAlone"] = leftAlone(s.rowsLeftAlone);
    // Set before the loop so that a run without messages still has the key, with an empty array.
    j["messages"] = nlohmann::json::array();
    for (const MessageCount& m : s.messages) j["messages"].push_back({{"text", m.text}, {"count", m.count}});
    // "preview" and "byType" exist only for a dry run, so a missing key means a real run and an
    // empty array a dry run with nothing to show.
    if (s.dryRun) {
        j["preview"] = nlohmann::json::array();
        for (const PreviewRow& r : s.preview)
            j["preview"].push_back({{"fieldId", r.fieldId}, {"uomType", r.uomType}, {"before", r.before},
                                    {"fromUnit", r.fromUnit}, {"after", r.after}, {"toUnit", r.toUnit},
                                    {"integer", r.integer}});
    }
    if (s.dryRun) {
        j["byType"] = nlohmann::json::array();
        for (const TypeChange& t : s.byType)
            j["byType"].push_back({{"uomType", t.uomType}, {"fromUnit", t.fromUnit}, {"toUnit", t.toUnit}, {"rows", t.rows}});
    }
    nlohmann::json warnings = nlohmann::json::object();
    const FractionsLost& f = s.fractionsLost;
    warnings["integerFractionsLost"] = {{"rows", f.rows}};
    // With no fraction lost there is no largest one to describe, so "largest" appears only beside
    // a "rows" above 0.
    if (f.rows > 0)
        warnings["integerFractionsLost"]["largest"] = {{"fraction", f.largest}, {"fieldId", f.largestFieldId},
                                                       {"fromUnit", f.fromUnit}, {"toUnit", f.toUnit},
                                                       {"before", f.before}, {"converted", f.converted}};
    warnings["currencyKept"] = nlohmann::json::array();
    for (const CurrencyKept& c : s.currencyKept)
        warnings["currencyKept"].push_back({{"fromUnit", c.fromUnit}, {"toUnit", c.toUnit}, {"rows", c.rows}});
    j["warnings"] = std::move(warnings);
    j["status"] = statusName(s.status);
    if (s.error) j["error"] = *s.error;
    if (s.commitError) j["commitError"] = *s.commitError;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw and lose the whole summary. The `false` leaves other non-ASCII text unescaped, and a
    // negative indent gives a single line.
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrolin
