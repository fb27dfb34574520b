// The host's observer of conversion runs.
#include "tavrolin/RunObserver.h"

#include <utility>

namespace tavrolin {

namespace {
RunObserver& installedObserver() {
    static RunObserver observer;
    return observer;
}
}  // namespace

// Returns the observer that was installed, so a caller can put it back afterwards.
RunObserver setRunObserver(RunObserver observer) {
    return std::exchange(installedObserver(), std::move(observer));
}

void reportRow(const RowReport& report) {
    // The observer runs inside this call; with none installed the report is dropped.
    if (const RunObserver& observer = installedObserver()) observer(report);
}

bool hasRunObserver() { return static_cast<bool>(installedObserver()); }

}  // namespace tavrolin
