// Many projects: the command runs itself once a project, as child processes,
// because the library's state is the process's: one run at a time in each.
#include "cli/ManyProjects.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/CommandWords.h"
#include "cli/ExitStatus.h"
#include "cli/Format.h"
#include "tavrolin/DatabaseNames.h"
#include "tavrolin/ManyProjects.h"

// Converts a list of projects and merges the results into one report and one exit status. With one
// job at a time convertProjects does the work in this process; with more, start spawns a child for
// each project and finish turns its exit status and captured output into an Outcome. Both ways
// store the Outcome at the project's index, so the report keeps the order of the list whatever
// finishes first. Progress lines go to standard error, which leaves standard output to the report.
extern char** environ;

namespace tavrolin::cli {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The status starts as a failure, so a project for which no result is stored cannot make the whole
// run exit 0.
struct Outcome {
    int status = EXIT_DATABASE;
    std::string line;                // what ended or refused the job; empty when done
    std::optional<nlohmann::json> summary;
};

// A running job and the two temporary files that take its output. The files are owned here and
// closed with the Child, which can therefore be moved but not copied; `index` leads back to the
// project in the batch.
struct Child {
    std::size_t index = 0;
    pid_t pid = -1;
    File out{nullptr, fclose};
    File err{nullptr, fclose};
};

// The child wrote through a duplicate of this file's descriptor, and duplicates share one offset,
// which now stands at the end: without the rewind nothing would be read.
std::string readAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[8192];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

// The one line the job printed on what ended it: its last line that the
// command's name begins.
std::string lastCommandLine(const std::string& err) {
    constexpr std::string_view lead = "tavrolin convert: ";
    std::string found;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // A last line without a line break counts too.
        if (end == std::string::npos) end = err.size();
        const std::string_view line(err.data() + start, end - start);
        if (line.substr(0, lead.size()) == lead) found = std::string(line.substr(lead.size()));
        start = end + 1;
    }
    return found;
}

// Starts the job of one project and returns without waiting for it. On failure it returns nothing
// and puts the reason in `why`; files already opened are closed with `child`.
std::optional<Child> start(const std::string& project, const ManyProjects& batch, std::size_t index,
                           std::string& why) {
    Child child;
    child.index = index;
    // Files rather than pipes, because the output is read only after the job has ended: a pipe
    // that nobody empties would fill up and block the job.
    child.out.reset(std::tmpfile());
    child.err.reset(std::tmpfile());
    if (!child.out || !child.err) {
        why = std::string("no temporary file for its output: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The project goes after "--", so that a name that begins with '-' is a
    // name, never an option of the job.
    std::vector<std::string> args{"tavrolin", "convert"};
    args.insert(args.end(), batch.options.begin(), batch.options.end());
    args.insert(args.end(), {"--json", "--quiet", "--", project});
    std::vector<char*> argv;
    // argv holds pointers into the strings of `args`, so `args` must not change or go away before
    // posix_spawn has returned. The list has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Jobs that run side by side must not compete for this command's standard input, so each gets
    // an empty one.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(child.out.get()), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(child.err.get()), 2);
    // /proc/self/exe is the running program itself, whatever PATH or the working directory says.
    // posix_spawn returns its error number, which is why the message below uses `failed` and not
    // errno.
    const int failed = posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        why = std::string("could not start its job: ") + std::strerror(failed);
        return std::nullopt;
    }
    return child;
}

// Call it only after waitpid has reported the child, when its output is complete.
Outcome finish(Child& child, int waitStatus) {
    Outcome outcome;
    const std::string out = readAll(child.out.get());
    const std::string err = readAll(child.err.get());
    if (WIFEXITED(waitStatus)) {
        outcome.status = WEXITSTATUS(waitStatus);
        outcome.line = lastCommandLine(err);
    } else {
        outcome.status = EXIT_DATABASE;
        outcome.line = "its job was ended by signal " + std::to_string(WTERMSIG(waitStatus));
    }
    // With exceptions off, empty or broken output gives a discarded value instead of a throw, and
    // the outcome then has no summary.
    nlohmann::json summary = nlohmann::json::parse(out, nullptr, false);
    if (!summary.is_discarded() && summary.is_object()) outcome.summary = std::move(summary);
    // whatItDid takes an empty line for success, so a failure without a message gets one here,
    // such as "failed with exit status 2".
    if (outcome.status != EXIT_OK && outcome.line.empty()) outcome.line = "failed with exit status " + std::to_string(outcome.status);
    return outcome;
}

// What a finished job did, for the table.
std::string whatItDid(const Outcome& o) {
    // A message wins over the counts. Otherwise a summary with rowsRewritten 40 and rowsRead 100
    // gives "converted: 40 rows rewritten of 100 read"; the 0LL defaults make the counts be read
    // as long long.
    if (!o.line.empty()) return o.line;
    if (!o.summary) return "done";
    const nlohmann::json& s = *o.summary;
    const bool dry = s.value("dryRun", false);
    return std::string(dry ? "dry run: " : "converted: ") + std::to_string(s.value("rowsRewritten", 0LL)) +
           (dry ? " rows to rewrite of " : " rows rewritten of ") + std::to_string(s.value("rowsRead", 0LL)) + " read";
}

// The larger number counts as the worse: statuses 0, 2 and 1 together give 2.
int worse(int a, int b) { return std::max(a, b); }

// `listed` runs parallel to `projects` but may be shorter; a project beyond its end counts as
// listed once.
std::size_t timesListed(const ManyProjects& batch, std::size_t i) { return i < batch.listed.size() ? batch.listed[i] : 1; }

// The library's messages of one job, each distinct text once with its count,
// indented under the job's line of the table.
void printMessages(FILE* to, const nlohmann::json& summary) {
    const auto messages = summary.find("messages");
    if (messages == summary.end() || !messages->is_array()) return;
    for (const nlohmann::json& m : *messages) {
        if (!m.is_object() || !m.contains("text") || !m["text"].is_string()) continue;
        std::string text = m["text"].get<std::string>();
        // Each line break becomes 9 characters, itself and 8 blanks. The step of 9 goes past them,
        // or the same break would be found again without end.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 9) text.replace(at, 1, "\n        ");
        const long long count = m.value("count", 1LL);
        std::fprintf(to, "        %s%s\n", text.c_str(),
                     count > 1 ? (" (" + std::to_string(count) + " times)").c_str() : "");
    }
}

// One project after the other, as the library's convertProjects does them,
// each told as it finishes.
std::vector<Outcome> inThisProcess(const ManyProjects& batch, const std::vector<std::string>& shown) {
    // Sized beforehand, because the hook below stores by index and keeps a reference to the
    // element.
    std::vector<Outcome> outcomes(batch.projects.size());
    ManyProjectsHooks hooks;
    hooks.onDone = [&](std::size_t i, const ProjectJobResult& done) {
        Outcome& o = outcomes[i];
        o.status = exitStatusFor(done.result.failure);
        if (!done.result.ok()) o.line = inCommandWords(done.result.fault);
        // Parsed back from text, so that whatItDid and the report get the same JSON type as from a
        // child's output.
        if (done.result.summary) o.summary = nlohmann::json::parse(toJson(*done.result.summary, -1));
        if (!batch.quiet && !batch.json)
            std::fprintf(stderr, "[%zu/%zu] %s: %s\n", i + 1, outcomes.size(), shown[i].c_str(), whatItDid(o).c_str());
    };
    convertProjects(batch.projects, batch.request, hooks);
    return outcomes;
}

}  // namespace

// Returns "" on success, else the message. Names are appended to `projects`, and those read before
// an error stay there.
std::string readProjectList(const std::string& path, std::vector<std::string>& projects) {
    std::ifstream in(path);
    if (!in) return "cannot read the project list " + path + ": " + std::strerror(errno);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Done before the test for an empty line, so that a blank line of a file with CRLF line
        // ends is skipped as well. Other blanks are kept: '#' starts a comment only in the first
        // column.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.find('\0') != std::string::npos)
            return "line " + std::to_string(number) + " of the project list " + path +
                   " holds a NUL byte, which no file name or URI can hold";
        projects.push_back(line);
    }
    // The loop also ends at the end of the file, which is no error; only bad() tells of a failed
    // read.
    if (in.bad()) return "cannot read the project list " + path;
    return "";
}


int convertManyProjects(const ManyProjects& batch) {
    const std::size_t n = batch.projects.size();
    std::vector<std::string> shown;
    // These names are for messages and the report; the jobs get the names as given.
    for (const std::string& project : batch.projects) shown.push_back(shownDatabaseName(project));
    std::vector<Outcome> outcomes(n);
    std::vector<Child> running;
    std::size_t next = 0, done = 0;
    if (batch.jobs <= 1) {
        outcomes = inThisProcess(batch, shown);
        done = n;
    }
    while (done < n) {
        // Fills the free places: with 2 jobs and 3 projects the first two start at once and the
        // third when either has ended.
        while (next < n && running.size() < static_cast<std::size_t>(std::max(1, batch.jobs))) {
            std::string why;
            if (std::optional<Child> child = start(batch.projects[next], batch, next, why)) {
                running.push_back(std::move(*child));
            } else {
                // A job that could not start counts as finished and takes no place, so the loop
                // goes straight on to the next project.
                outcomes[next] = {EXIT_FAILED, why, std::nullopt};
                ++done;
            }
            ++next;
        }
        // Reached when the last projects all failed to start: `done` is then n and the loop ends,
        // while waitpid would have no child to wait for.
        if (running.empty()) continue;
        int waitStatus = 0;
        // Waits for whichever child ends first; a pid that is not in `running` is passed over
        // below.
        const pid_t pid = ::waitpid(-1, &waitStatus, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const auto child = std::find_if(running.begin(), running.end(), [&](const Child& c) { return c.pid == pid; });
        if (child == running.end()) continue;
        Outcome& outcome = outcomes[child->index] = finish(*child, waitStatus);
        ++done;
        if (!batch.quiet && !batch.json)
            std::fprintf(stderr, "[%zu/%zu] %s: %s\n", done, n, shown[child->index].c_str(), whatItDid(outcome).c_str());
        // Last, since `child` is used until here. It closes the job's temporary files and frees
        // its place.
        running.erase(child);
    }

    int status = EXIT_OK;
    for (const Outcome& o : outcomes) status = worse(status, o.status);
    // The array has an entry for every project, with "summary" null where there is none; "listed"
    // and "error" appear only when they have something to tell. An empty batch prints [].
    if (batch.json) {
        nlohmann::json all = nlohmann::json::array();
        for (std::size_t i = 0; i < n; ++i) {
            nlohmann::json entry = {{"project", shown[i]}, {"exitStatus", outcomes[i].status}};
            if (timesListed(batch, i) > 1) entry["listed"] = timesListed(batch, i);
            if (!outcomes[i].line.empty()) entry["error"] = outcomes[i].line;
            entry["summary"] = outcomes[i].summary ? *outcomes[i].summary : nlohmann::json();
            all.push_back(std::move(entry));
        }
        // A name or message may hold bytes that are not UTF-8, on which dump would throw by
        // default; `replace` puts the replacement character in their place.
        std::printf("%s\n", all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else if (!batch.quiet || status != EXIT_OK) {
        // The table is the report asked for; under --quiet it is told only
        // when a project failed, as the error it then is.
        FILE* to = batch.quiet ? stderr : stdout;
        std::size_t failed = 0;
        std::fprintf(to, "%-6s  %s\n", "status", "project");
        for (std::size_t i = 0; i < n; ++i) {
            if (outcomes[i].status != EXIT_OK) ++failed;
            std::fprintf(to, "%6d  %s: %s\n", outcomes[i].status, shown[i].c_str(), whatItDid(outcomes[i]).c_str());
            if (timesListed(batch, i) > 1)
                std::fprintf(to, "%6s  listed %zu times, converted once\n", "", timesListed(batch, i));
            if (outcomes[i].summary) printMessages(to, *outcomes[i].summary);
        }
        std::fprintf(to, "%zu of %zu projects done, %zu not\n", n - failed, n, failed);
    }
    return status;
}

}  // namespace tavrolin::cli
