// The check of a UOM set before it is written: what a run would make of
// each entry, told with the entry's line.
#pragma once

#include <string>
#include <vector>

#include "tavrolin/UomSets.h"

namespace tavrolin::job {

// The problems of `entries` as a set, in line order: empty types, types
// given again (letter case aside, as the run's lookups compare them, the
// first entry being the one a run uses), and of the entries a run uses,
// empty units and units the catalogue lacks (with near names). `place`
// names where an entry stands in the texts: "line" in a file, "row" in a
// database.
std::vector<UomSetProblem> checkUomSetEntries(const std::vector<UomSetEntry>& entries,
                                              const std::string& place = "line");

}  // namespace tavrolin::job
