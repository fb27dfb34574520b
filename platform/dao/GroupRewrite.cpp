// What became of a group's rows after it was written again, in the words
// every engine's failures use (see GroupRewrite.h).
#include "platform/dao/GroupRewrite.h"

namespace tavrolin::dao {

namespace {

// "1 update", "2 updates".
std::string updates(std::size_t n) { return std::to_string(n) + (n == 1 ? " update" : " updates"); }

}  // namespace

std::string rewriteSaid(const RewriteGroup& group, const RewriteTally& tally, RewriteEnd end,
                        const std::string& described, bool atCommit) {
    const auto name = [&](std::size_t n) { return group.before + updates(n) + group.after; };
    const std::size_t kept = tally.written + tally.alsoWritten;
    std::string text = group.rolledBack;
    switch (end) {
    case RewriteEnd::Empty:
        return text + "; it held no earlier updates";
    case RewriteEnd::Lost:
        return text + ": " + name(tally.held) + " are lost, as " + (atCommit ? "committing" : "writing") +
               " them again failed: " + described;
    case RewriteEnd::Pending:
        text += ": " + name(kept) + " were written again and stay pending, as committing them failed (" + described +
                "); a later commit tries again";
        break;
    case RewriteEnd::Committed:
        text += ": " + name(tally.written) + " were written again";
        if (tally.alsoWritten > 0)
            text += ", with the " + updates(tally.alsoWritten) + " sent with the failing one before it, and committed";
        else
            text += " and committed";
        break;
    }
    // The rows from the one that failed again on, and those never sent, are
    // as they were before the group; an update whose own failure the caller
    // is told is not one of them.
    std::size_t unwritten = tally.held - kept;
    if (group.failingRowTold && tally.alsoWritten < tally.failingRows && unwritten > 0) --unwritten;
    if (unwritten > 0)
        text += "; the " + updates(unwritten) + (tally.stopped ? " from the failing one on" : " not yet sent") +
                (unwritten == 1 ? " is" : " are") + " lost";
    return text;
}

}  // namespace tavrolin::dao
