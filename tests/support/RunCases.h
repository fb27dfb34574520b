// One table of conversion-run cases, run on every engine by the run's tests
// and by the command's: each gives the same rows and the same messages on
// SQLite and on PostgreSQL.
#pragma once

#include <string>
#include <vector>

#include "support/ProjectFile.h"

namespace tavrolin::test {

struct RunCase {
    std::string name;
    ProjectTables tables;
    std::int32_t set = 4;
    double ambientPressure = 101325.0;
    bool rewritesSomething = true;  // false: every row must come back as it was
};

// The cases: rewrites of every kind of unit, rows left alone, messages,
// values that cannot be stored, hostile text in units and types, and a
// project with thousands of field types.
const std::vector<RunCase>& runCases();

}  // namespace tavrolin::test
