// The check before writing: the units and types a run would meet that it
// could only handle by taking values as internal units, with the rows each
// concerns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "job/ProjectQueries.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/String.h"

namespace tavrolin::job {

struct UnitProblems {
    struct Count {
        CString type;  // the UOM type looked up (set units and missing types)
        CString unit;  // the unit (stored units and set units)
        long long rows = 0;
    };
    std::vector<Count> storedUnitsNotInCatalogue;  // read as internal units
    std::vector<Count> typesNotInSet;              // written in internal units with an empty [UOM]
    std::vector<Count> setUnitsNotInCatalogue;     // written in internal units under that name

    bool any() const {
        return !storedUnitsNotInCatalogue.empty() || !typesNotInSet.empty() || !setUnitsNotInCatalogue.empty();
    }
};

// A target unit under which a run writes values in internal units: the
// empty unit, or one the catalogue lacks (but the name a run passes through).
bool targetUnitUnknown(const CString& unit);

// What the rows of `census` meet in the UOM set `pairs` (first pair of a
// type wins, types compared without regard to case, as the run looks them
// up). Each list is in the order first met.
UnitProblems findUnitProblems(const ProjectCensus& census, const std::vector<std::pair<CString, CString>>& pairs);

// The problems as the job's summary tells them, with near catalogue names
// for the units of the first entries of each list.
CheckFindings findingsOf(const UnitProblems& problems);

// One line that counts the problems, e.g. "2 stored units that the catalogue
// lacks (5 rows), 1 type that UOM set 3 lacks (2 rows)".
std::string countLine(const UnitProblems& problems, std::int32_t setId);

}  // namespace tavrolin::job
