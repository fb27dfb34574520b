// tavrolin convert: the convert job hosted from the shell, with messages and
// a progress bar as it goes and the summary at the end.
#include <stdio_ext.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandWords.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Format.h"
#include "cli/ManyProjects.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Declaration.h"
#include "cli/Streams.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/ManyProjects.h"

namespace tavrolin::cli {

namespace {

// What the options write into while the command line is parsed. Options such as "--set" and
// "--dry-run" fill the request directly; the other fields are checked or converted first, then
// copied into the request or the batch.
struct ConvertArgs {
    ConvertRequest request;
    std::vector<std::string> projects;
    std::string projectList;  // --projects FILE
    long long jobs = 1;
    // Kept apart from request.backup, which is set only when the option was given.
    std::string backup;
    long long digits = DEFAULT_DIGITS;
    // 0 lists every row that would change.
    long long limit = 10;
    bool quiet = false;
    bool json = false;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string didYouMean(const std::vector<std::string>& suggestions) {
    // Gives an empty text when there is nothing to suggest, so callers can append the result
    // without a test. Two suggestions end as "; did you mean "a" or "b"?".
    if (suggestions.empty()) return "";
    std::string line = "; did you mean ";
    for (std::size_t i = 0; i < suggestions.size(); ++i)
        line += (i == 0 ? "" : i + 1 == suggestions.size() ? " or " : ", ") + quoted(suggestions[i]);
    return line + "?";
}

std::string escaped(const std::string& text) { return display(CString::fromUtf8(text)); }

// Lists are cut after this many lines; --json carries them whole.
constexpr std::size_t LISTED = 20;

void printMore(FILE* out, const std::vector<CheckFinding>& list) {
    // With 25 findings the caller has printed 20 and this line tells of 5 more. The subtraction is
    // unsigned and relies on the test above it.
    if (list.size() > LISTED)
        std::fprintf(out, "    ... and %zu more (see --json)\n", list.size() - LISTED);
}

// The check's findings, one line each, with what to do about them: on
// standard error when they refuse the run, else in its summary.
void printCheck(FILE* out, const ConvertSummary& summary) {
    // The three groups share one shape: heading, at most LISTED lines, the count of the rest, then
    // the remedy. A group without findings prints nothing, not even its heading.
    const CheckFindings& check = summary.check;
    const int set = summary.uomSetId;
    if (!check.storedUnitsNotInCatalogue.empty()) {
        std::fprintf(out, "  stored units that the catalogue lacks (the run would read them as internal units):\n");
        const auto& list = check.storedUnitsNotInCatalogue;
        for (std::size_t i = 0; i < list.size() && i < LISTED; ++i)
            std::fprintf(out, "    %8lld rows  \"%s\"%s\n", list[i].rows, escaped(list[i].unit).c_str(),
                         didYouMean(list[i].suggestions).c_str());
        printMore(out, list);
        std::fprintf(out, "    correct [UOM] of those rows in TblFieldData\n");
    }
    if (!check.typesNotInSet.empty()) {
        std::fprintf(out, "  UOM types that UOM set %d lacks (the run would write internal units with an empty [UOM]):\n",
                     set);
        const auto& list = check.typesNotInSet;
        for (std::size_t i = 0; i < list.size() && i < LISTED; ++i)
            std::fprintf(out, "    %8lld rows  \"%s\"\n", list[i].rows, escaped(list[i].type).c_str());
        printMore(out, list);
        std::fprintf(out, "    add a row for each to TblUOMSetDetail with UOMSetID %d\n", set);
    }
    if (!check.setUnitsNotInCatalogue.empty()) {
        std::fprintf(out, "  units of UOM set %d that the catalogue lacks (the run would write internal units under them):\n",
                     set);
        const auto& list = check.setUnitsNotInCatalogue;
        for (std::size_t i = 0; i < list.size() && i < LISTED; ++i)
            std::fprintf(out, "    %8lld rows  \"%s\" -> \"%s\"%s\n", list[i].rows, escaped(list[i].type).c_str(),
                         escaped(list[i].unit).c_str(), didYouMean(list[i].suggestions).c_str());
        printMore(out, list);
        std::fprintf(out, "    correct [Unit] of those rows of UOM set %d in TblUOMSetDetail (see 'tavrolin units --search')\n",
                     set);
    }
}

std::string previewValue(const PreviewRow& row, double v, int digits) {
    // Shows an integer row cut toward zero, as printWarnings shows the stored number: 12.7 appears
    // as 12. The digits setting applies only to the other rows.
    if (row.integer) return std::to_string(static_cast<long long>(v));
    return formatReadable(v, digits);
}

// What the run does that a user may not expect, whatever the exit status:
// warnings, on standard error.
void printWarnings(const ConvertArgs& args, const ConvertSummary& s) {
    const char* would = s.dryRun ? "would lose" : "lost";
    // Names one example beside the count, the largest. A converted 33.8 is shown as it came out
    // and then, through the cast, as the 33 that is stored.
    if (const FractionsLost& f = s.fractionsLost; f.rows > 0)
        warn(
                     "  warning: %lld integer %s (LongValue) %s a fraction, cut toward zero; the largest: FieldID %d, "
                     "%s \"%s\" is %s \"%s\", stored as %lld\n",
                     f.rows, f.rows == 1 ? "value" : "values", would, f.largestFieldId,
                     formatReadable(f.before, static_cast<int>(args.digits)).c_str(), escaped(f.fromUnit).c_str(),
                     formatReadable(f.converted, static_cast<int>(args.digits)).c_str(), escaped(f.toUnit).c_str(),
                     static_cast<long long>(f.converted));
    if (!s.currencyKept.empty()) {
        warn("  warning: values that change currency keep their number (the catalogue holds no "
                             "exchange rates; only the part after the currency is converted):\n");
        for (const CurrencyKept& c : s.currencyKept)
            warn("    %8lld  \"%s\" -> \"%s\"\n", c.rows, escaped(c.fromUnit).c_str(),
                         escaped(c.toUnit).c_str());
    }
}

void printSummary(const ConvertArgs& args, const ConvertSummary& s) {
    const bool failed = s.status == RunStatus::DatabaseError;
    // The dry run is tested first, so it keeps its heading however it ended. "Converted" is
    // reserved for a run that ended Ok; one that was stopped or failed says "Run on", and the end
    // of the line tells why.
    const char* heading = s.dryRun ? "Dry run of" : s.status == RunStatus::Ok ? "Converted" : "Run on";
    std::fprintf(stdout, "%s %s with UOM set %d from %s, ambient pressure %s Pa%s\n", heading, s.project.c_str(),
                 s.uomSetId, s.uomDatabase.c_str(), formatDouble(s.ambientPressurePa).c_str(),
                 failed ? ", ended on a database error" : s.status == RunStatus::Cancelled ? ", stopped" : "");
    if (s.backup) std::fprintf(stdout, "  backup written to %s\n", s.backup->c_str());
    std::fprintf(stdout, "  rows read:       %lld of %lld\n", s.rowsRead, s.storedValues);
    std::fprintf(stdout, "  rows %s:  %lld (%lld of them %s value or unit)\n", s.dryRun ? "to rewrite" : "rewritten",
                 s.rowsRewritten, s.rowsChanged, s.dryRun ? "would change" : "changed");
    if (s.rowsLost > 0) std::fprintf(stdout, "  rows lost:       %lld (rewritten, then not committed)\n", s.rowsLost);
    // Lost rows are counted apart from rewritten ones, so both are taken off: 100 read, 70
    // rewritten and 5 lost leave 25.
    std::fprintf(stdout, "  rows left alone: %lld\n", s.rowsRead - s.rowsRewritten - s.rowsLost);
    // Pairs each reason for leaving a row alone with its count; the loop below skips the zero
    // ones, so a short summary names only reasons that occurred.
    const std::pair<long long, const char*> left[] = {
        {s.rowsLeftAlone.nullUnit, "no unit (NULL [UOM])"},
        {s.rowsLeftAlone.percent, "unit \"Percent\""},
        {s.rowsLeftAlone.noValue, "no value (both values NULL)"},
        {s.rowsLeftAlone.unknownFieldType, "field type not in TblFieldLibrary"},
        {s.rowsLeftAlone.emptyUomType, "field type without UOM type"},
        {s.rowsLeftAlone.outOfRange, "converted value out of range"}};
    for (const auto& [n, text] : left)
        if (n > 0) std::fprintf(stdout, "    %8lld  %s\n", n, text);
    // Explains a run that converted nothing: there are values, but no field types to tell their
    // UOM types by.
    if (s.storedValues > 0 && s.fieldTypes == 0)
        std::fprintf(stdout, "  TblFieldLibrary holds no field types, so no value was converted\n");
    // A refused run does not get this far, since runConvert returns after printing its findings;
    // findings shown here belong to a run that went on.
    if (s.check.any()) {
        std::fprintf(stdout, "  converted with --allow-internal despite:\n");
        printCheck(stdout, s);
    }
    if (!s.messages.empty()) {
        std::fprintf(stdout, "  messages:\n");
        for (const MessageCount& m : s.messages)
            std::fprintf(stdout, "    %8lld  %s\n", m.count, escaped(m.text).c_str());
    }
    if (s.dryRun) {
        if (!s.byType.empty()) {
            std::fprintf(stdout, "  rows to rewrite by UOM type:\n");
            for (const TypeChange& t : s.byType)
                std::fprintf(stdout, "    %8lld  %s: \"%s\" -> \"%s\"\n", t.rows, escaped(t.uomType).c_str(),
                             escaped(t.fromUnit).c_str(), escaped(t.toUnit).c_str());
        }
        if (s.preview.empty()) {
            std::fprintf(stdout, "  no row would change\n");
        } else {
            const int digits = static_cast<int>(args.digits);
            // The preview is cut at the limit. With 25 changed rows and a limit of 10 the heading
            // says "the first rows"; with 7 changed rows all are listed and it says "the rows".
            const bool all = static_cast<long long>(s.preview.size()) == s.rowsChanged;
            std::fprintf(stdout, "  %s that would change:\n", all ? "the rows" : "the first rows");
            for (const PreviewRow& r : s.preview)
                std::fprintf(stdout, "    FieldID %d (%s): %s \"%s\" -> %s \"%s\"\n", r.fieldId, escaped(r.uomType).c_str(),
                             previewValue(r, r.before, digits).c_str(), escaped(r.fromUnit).c_str(),
                             previewValue(r, r.after, digits).c_str(), escaped(r.toUnit).c_str());
        }
        std::fprintf(stdout, "  nothing was written to %s\n", s.project.c_str());
    }
}

// The summary could not be written (a closed pipe, a full disk): the run is
// over all the same, and what became of its rows is told on standard error
// instead; the command fails.
int summaryLost(const ConvertResult& result, int status) {
    // Saved before any other call can overwrite errno. runConvert sets errno to 0 before it
    // prints, so 0 here means that the failed write left no code, and "write error" is told
    // instead.
    const int error = errno;
    // The summary must be present; both calls in runConvert stand behind a test for it.
    const ConvertSummary& s = *result.summary;
    // A dry run only reads: its reader gone, it ends as the other commands
    // that only read do.
    if (s.dryRun && status == EXIT_OK && readerOfOutputGone()) {
        // Drops the text still in the buffer, so the flush at exit does not try the closed pipe
        // again.
        __fpurge(stdout);
        std::clearerr(stdout);
        return EXIT_READER_GONE;
    }
    std::fprintf(stderr, "tavrolin convert: could not write the summary to standard output: %s; ",
                 error != 0 ? std::strerror(error) : "write error");
    // A refused run can get here through --json, which prints its summary before the refusal is
    // handled. It has no row counts worth telling, so its reason is given instead.
    if (s.status == RunStatus::Refused)
        std::fprintf(stderr, "%s\n", inCommandWords(result.fault).c_str());
    else
        std::fprintf(stderr, "the run (%s) read %lld rows, rewrote %lld and lost %lld%s%s\n",
                     s.status == RunStatus::Ok ? "ok" : s.status == RunStatus::Cancelled ? "cancelled" : "databaseError",
                     s.rowsRead, s.rowsRewritten, s.rowsLost, result.fault.text.parts.empty() ? "" : ": ",
                     inCommandWords(result.fault).c_str());
    // Told once: the output that failed is dropped.
    __fpurge(stdout);
    std::clearerr(stdout);
    // A run that went well still fails the command when its summary is lost; a status that already
    // tells of a failure is kept.
    return status == EXIT_OK ? EXIT_FAILED : status;
}

int runConvert(ConvertArgs& args) {
    // The total is not known yet; the first onProgress call sets it.
    Progress progress(0, !args.quiet);
    ConvertHooks hooks;
    hooks.onMessage = [&](const std::string& text) {
        if (args.quiet) return;
        // Takes the bar off its line first, so the message does not run into it.
        progress.clear();
        std::fprintf(stderr, "%s\n", display(CString::fromUtf8(text)).c_str());
    };
    hooks.onProgress = [&](long long done, long long total) {
        // The total goes in before the step, so the bar is drawn against the current total.
        progress.setTotal(total);
        progress.stepTo(done);
    };
    hooks.progressEveryRows = 1024;
    const ConvertResult result = runConvertJob(args.request, hooks);
    // Ends the bar before anything below prints, as both may share the terminal.
    progress.finish();
    const int status = exitStatusFor(result.failure);

    // Comes before the refusal test, so that a refused run also leaves its JSON object on standard
    // output while the reason goes to standard error.
    if (args.json && result.summary) {
        errno = 0;
        std::printf("%s\n", toJson(*result.summary).c_str());
        // stdout is buffered, so a full disk or closed pipe may not show until the flush; forcing
        // it here lets the failure reach the exit status. ferror also catches a write that failed
        // earlier, during the printf.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return summaryLost(result, status);
    }
    // A refusal (by the check, or of the backup) first, with its findings; a
    // run's summary first, with the line on what ended it last.
    if (result.summary && result.summary->status == RunStatus::Refused) {
        // Returns after the findings, without the ordinary summary, which would describe a run
        // that did not take place.
        std::fprintf(stderr, "tavrolin convert: %s\n", inCommandWords(result.fault).c_str());
        printCheck(stderr, *result.summary);
        return status;
    }
    // --json carries them under "warnings".
    if (result.summary && !args.json) printWarnings(args, *result.summary);
    // --quiet drops the summary but not the warnings above or the fault below.
    if (!args.json && !args.quiet && result.summary) {
        errno = 0;
        printSummary(args, *result.summary);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return summaryLost(result, status);
    }
    // A fault without parts has nothing to tell, as after a run that went well.
    if (!result.fault.text.parts.empty()) std::fprintf(stderr, "tavrolin convert: %s\n", inCommandWords(result.fault).c_str());
    return status;
}

// The options of one project's job, as the command takes them, for the
// child that converts it.
std::vector<std::string> jobOptions(const ConvertArgs& args) {
    // Turns the parsed request back into text. The request holds the timeout in milliseconds and
    // the option takes seconds, so 5000 is passed on as 5.
    const ConvertRequest& r = args.request;
    std::vector<std::string> o{"--set", std::to_string(r.setId), "--ambient-pressure", formatDouble(r.ambientPressure),
                               "--busy-timeout", formatDouble(r.busyTimeoutMs / 1000.0),
                               "--digits", std::to_string(args.digits), "--limit", std::to_string(args.limit)};
    // Joined to its option, so that a name that begins with '-' stays a value.
    if (!r.uomDb.empty()) o.push_back("--uom-db=" + r.uomDb);
    // Flags are added only when set, since leaving one out is its off state. --json and --quiet
    // are not passed here; the batch carries them itself.
    if (r.dryRun) o.push_back("--dry-run");
    if (r.allowInternal) o.push_back("--allow-internal");
    // Each child is one of the runs side by side.
    if (r.runsAtOnce > 1) o.push_back("--jobs=" + std::to_string(r.runsAtOnce));
    return o;
}

int runConvertCommand(ConvertArgs& args, bool many) {
    // The option's range of 1 to 64 makes the narrowing to int lossless.
    args.request.runsAtOnce = static_cast<int>(args.jobs);
    if (!many) {
        // Without `many` the list holds exactly one name, which front() relies on.
        args.request.project = args.projects.front();
        return runConvert(args);
    }
    ManyProjects batch;
    batch.projects = args.projects;
    if (!args.projectList.empty()) {
        // An empty text means that the list was read; anything else is the reason it was not.
        if (std::string why = readProjectList(args.projectList, batch.projects); !why.empty()) {
            std::fprintf(stderr, "tavrolin convert: %s\n", why.c_str());
            return EXIT_USAGE;
        }
    }
    // Only a project list can leave this empty, because the callback already refuses a line with
    // neither PROJECT nor --projects; the message can therefore name the file.
    if (batch.projects.empty()) {
        std::fprintf(stderr, "tavrolin convert: %s names no project\n", args.projectList.c_str());
        return EXIT_USAGE;
    }
    // Tests whether the option was given, not whether its name is empty.
    if (args.request.backup) {
        std::fprintf(stderr, "tavrolin convert: --backup names one file, so it takes one project; "
                             "back up each project with a run of its own\n");
        return EXIT_USAGE;
    }
    std::vector<std::string> distinct;
    for (ListedProject& p : distinctProjects(batch.projects)) {
        // Both vectors grow together, so batch.listed[i] belongs to the distinct project at index
        // i.
        distinct.push_back(std::move(p.project));
        batch.listed.push_back(p.listed);
    }
    batch.projects = std::move(distinct);
    // No more runs stand side by side than there are projects: --jobs 8 with 3 projects gives 3.
    // It has to follow the removal of duplicates and precede jobOptions, which passes this number
    // to each child. If one project remains, the number is 1 and the children get no --jobs.
    args.request.runsAtOnce = static_cast<int>(std::min<std::size_t>(args.request.runsAtOnce, batch.projects.size()));
    batch.options = jobOptions(args);
    batch.request = args.request;
    batch.jobs = static_cast<int>(args.jobs);
    batch.json = args.json;
    batch.quiet = args.quiet;
    return convertManyProjects(batch);
}

}  // namespace

void addConvertCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("convert", "Rewrite every stored value of PROJECT into the units of a UOM set");
    // Shared with the callback, because the options keep writing to this object after the function
    // has returned; a local would be gone by the time the line is parsed.
    auto args = std::make_shared<ConvertArgs>();
    ConvertRequest& r = args->request;
    // Not marked as required, since --projects may stand in its place; the callback checks that
    // one of the two was given.
    CLI::Option* projects =
        cmd->add_option("PROJECT", args->projects,
                        "The project database (a SQLite file or a postgresql:// URI); several are converted one "
                        "job each")
            ->type_name("");
    CLI::Option* list = cmd->add_option("--projects", args->projectList,
                                        "A file naming the projects to convert, one name or URI a line")
                            ->type_name("FILE");
    addIntegerOption(*cmd, "-j,--jobs", args->jobs, 1, 64,
                     "With several projects: how many to convert side by side (on a server each run then writes "
                     "through fewer sessions of its own)")
        ->default_str("1");
    completes(*cmd, addIntegerOption(*cmd, "--set", r.setId, "The UOM set id to convert into (a decimal integer)"),
              ValueKind::SetId)
        ->required();
    cmd->add_option("--uom-db", r.uomDb, "The database holding TblUOMSetDetail")->type_name("DB")->default_str("PROJECT");
    addAmbientPressureOption(*cmd, r.ambientPressure);
    cmd->add_flag("-n,--dry-run", r.dryRun, "Show what would change; leave PROJECT as it is");
    CLI::Option* backup = cmd->add_option("--backup", args->backup,
                    "Write a copy of PROJECT to this new file (on PostgreSQL: this new schema) before rewriting")
        ->type_name("FILE");
    cmd->add_flag("--allow-internal", r.allowInternal,
                  "Convert even where the check finds units or types that would make the run read or write "
                  "values in internal units");
    addBusyTimeoutOption(*cmd, r.busyTimeoutMs);
    cmd->add_flag("--json", args->json, "Print the summary as one JSON object on standard output");
    addIntegerOption(*cmd, "--digits", args->digits, 1, MAX_DIGITS,
                     "Significant digits of the values in the dry-run preview")
        ->default_str("10");
    cmd->footer(
        "On a server, give the password by PGPASSWORD or ~/.pgpass, not in the URI: every user of the machine "
        "sees a command's arguments (ps, /proc). The command never prints a password.");
    // The lower bound of 0 lets the callback convert the limit to an unsigned size without
    // wrapping.
    addIntegerOption(*cmd, "--limit", args->limit, 0, INT32_MAX,
                     "Rows the dry-run preview lists, in text and JSON (0: all)")
        ->default_str("10");
    // Runs once the options are parsed. `status` is held by reference, so the caller's variable
    // must live until then; `args` is copied as a shared pointer, which keeps the object alive.
    cmd->callback([args, backup, projects, list, &status] {
        args->quiet = quiet();
        // Counts uses of the options rather than looking at their text, so an empty name still
        // counts as given.
        if (projects->count() == 0 && list->count() == 0) {
            std::fprintf(stderr, "tavrolin: missing PROJECT: the project database (or --projects FILE) "
                                 "(see 'tavrolin convert --help')\n");
            status = EXIT_USAGE;
            return;
        }
        // Given, even as an empty name, is not the same as left out.
        if (backup->count() > 0) args->request.backup = args->backup;
        args->request.previewLimit = static_cast<std::size_t>(args->limit);
        // Any use of --projects takes the batch path, even when its file names a single project;
        // only one PROJECT alone is converted in this process.
        status = runConvertCommand(*args, args->projects.size() != 1 || list->count() > 0);
    });
}

}  // namespace tavrolin::cli
