// A random project file that walks every rule of a conversion run, for the
// tests that compare views of a project with what a run writes.
#pragma once

#include <cstdint>
#include <string>

namespace tavrolin::test {

// Writes `rows` stored values into a new project file at `path`, with UOM
// set 5; the same `seed` gives the same project.
void writeRandomProject(const std::string& path, int rows, std::uint64_t seed);

}  // namespace tavrolin::test
