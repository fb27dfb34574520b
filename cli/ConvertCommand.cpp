// tavrolin convert: a conversion run on a SQLite project, hosted from the shell.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Format.h"
#include "cli/ProjectQueries.h"
#include "cli/Progress.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/RunObserver.h"
#include "tavrolin/TavrolinEntry.h"

namespace tavrolin::cli {

namespace {

constexpr std::uint32_t PROJECT_KEY = 1;
constexpr std::size_t PREVIEW_ROWS = 10;

struct ConvertArgs {
    std::string project;
    std::int32_t setId = 0;
    std::string uomDb;
    double ambientPressure = 101325.0;
    bool dryRun = false;
    std::string backup;
    bool quiet = false;
    bool json = false;
};

struct Outcomes {
    long long read = 0;
    std::map<RowOutcome, long long> byOutcome;
    std::vector<RowReport> preview;
};

struct Messages {
    std::vector<CString> order;
    std::map<CString, long long> counts;
    void add(const CString& text) {
        if (counts[text]++ == 0) order.push_back(text);
    }
};

const char* outcomeKey(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::Rewritten: return "rewritten";
        case RowOutcome::SkippedNullUnit: return "nullUnit";
        case RowOutcome::SkippedPercent: return "percent";
        case RowOutcome::SkippedNoValue: return "noValue";
        case RowOutcome::SkippedUnknownFieldType: return "unknownFieldType";
        case RowOutcome::SkippedEmptyUomType: return "emptyUomType";
        case RowOutcome::SkippedIntegerOutOfRange: return "integerOutOfRange";
    }
    return "other";
}

const char* outcomeText(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::Rewritten: return "rewritten";
        case RowOutcome::SkippedNullUnit: return "no unit (NULL [UOM])";
        case RowOutcome::SkippedPercent: return "unit \"Percent\"";
        case RowOutcome::SkippedNoValue: return "no value (both values NULL)";
        case RowOutcome::SkippedUnknownFieldType: return "field type not in TblFieldLibrary";
        case RowOutcome::SkippedEmptyUomType: return "field type without UOM type";
        case RowOutcome::SkippedIntegerOutOfRange: return "integer result out of range";
    }
    return "other";
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string describe(const CDaoException& e) {
    return e.m_pErrorInfo ? e.m_pErrorInfo->m_strDescription.toUtf8() : std::string(e.what());
}

int usage(const std::string& line) {
    std::fprintf(stderr, "tavrolin convert: %s\n", line.c_str());
    return EXIT_USAGE;
}

std::string valueText(const RowReport& r, double v) {
    return r.integerValue ? std::to_string(static_cast<long long>(v)) : formatDouble(v);
}

int runConvert(const ConvertArgs& args) {
    if (!(args.ambientPressure > 0.0) || !std::isfinite(args.ambientPressure))
        return usage("--ambient-pressure must be a positive number of Pa");
    if (!fileExists(args.project)) return usage("no such file: " + args.project);
    if (!args.backup.empty() && fileExists(args.backup))
        return usage("backup file " + args.backup + " exists already; choose a new name or remove it");

    // The project: in a dry run a private in-memory copy, so the file is only read.
    CDaoDatabase project;
    long long total = 0;
    try {
        if (args.dryRun)
            project.OpenCopyOf(args.project);
        else
            project.Open(args.project);
        total = countStoredValues(project);
    } catch (const CDaoException& e) {
        return usage(args.project + " is not a project database (" + describe(e) +
                     "); give a SQLite file with a TblFieldData table, e.g. one made by 'tavrolin demo'");
    }

    CDaoDatabase separateUomDb;
    CDaoDatabase* uomDb = &project;
    const std::string uomName = args.uomDb.empty() ? args.project : args.uomDb;
    if (!args.uomDb.empty() && args.uomDb != args.project) {
        if (!fileExists(args.uomDb)) return usage("no such file: " + args.uomDb);
        try {
            DaoOpenOptions options;
            options.readOnly = true;
            separateUomDb.Open(args.uomDb, options);
        } catch (const CDaoException& e) {
            return usage(args.uomDb + " is not a SQLite database (" + describe(e) + ")");
        }
        uomDb = &separateUomDb;
    }
    std::map<std::int32_t, int> sets;
    try {
        sets = listUomSets(*uomDb);
    } catch (const CDaoException& e) {
        return usage(uomName + " holds no UOM sets (" + describe(e) + "); name the database with --uom-db");
    }
    if (sets.find(args.setId) == sets.end()) {
        std::string held;
        for (const auto& [id, types] : sets) held += (held.empty() ? "" : ", ") + std::to_string(id);
        return usage("UOM set " + std::to_string(args.setId) + " is not in " + uomName +
                     (held.empty() ? std::string("; it holds no UOM sets") : "; it holds sets " + held) +
                     " (see 'tavrolin sets " + uomName + "')");
    }

    if (!args.backup.empty()) {
        try {
            project.BackupTo(args.backup);
        } catch (const CDaoException& e) {
            std::fprintf(stderr, "tavrolin convert: could not write the backup %s: %s\n", args.backup.c_str(),
                         describe(e).c_str());
            return e.m_pErrorInfo && e.m_pErrorInfo->m_lErrorCode == DAO_ERR_EXISTS ? EXIT_USAGE : EXIT_DATABASE;
        }
    }

    CHostApp host;
    host.m_pCurrentDatabase = uomDb;
    host.addProjectDatabase(PROJECT_KEY, &project);
    host.m_atmosphericPressure = args.ambientPressure;

    Progress progress(total, !args.quiet);
    Messages messages;
    Outcomes outcomes;
    MessageHandler previousHandler = setMessageHandler([&](const CString& text, unsigned, unsigned) {
        messages.add(text);
        if (!args.quiet) {
            progress.clear();
            std::fprintf(stderr, "%s\n", display(text).c_str());
        }
        return IDOK;
    });
    RunObserver previousObserver = setRunObserver([&](const RowReport& r) {
        ++outcomes.read;
        ++outcomes.byOutcome[r.outcome];
        if (r.outcome == RowOutcome::Rewritten && outcomes.preview.size() < PREVIEW_ROWS) outcomes.preview.push_back(r);
        progress.step();
    });

    std::string error;
    try {
        TavrolinEntry entry;
        entry.tavrolin(PROJECT_KEY, args.setId);
    } catch (const CDaoException& e) {
        error = describe(e);
    }
    try {
        project.Close();
    } catch (const CDaoException& e) {
        if (error.empty()) error = describe(e);
    }
    progress.finish();
    setRunObserver(std::move(previousObserver));
    setMessageHandler(std::move(previousHandler));

    const long long rewritten = outcomes.byOutcome[RowOutcome::Rewritten];
    if (args.json) {
        nlohmann::json j;
        j["project"] = args.project;
        j["uomDatabase"] = uomName;
        j["uomSetId"] = args.setId;
        j["ambientPressurePa"] = args.ambientPressure;
        j["dryRun"] = args.dryRun;
        if (!args.backup.empty()) j["backup"] = args.backup;
        j["rowsRead"] = outcomes.read;
        j["rowsRewritten"] = rewritten;
        nlohmann::json left = nlohmann::json::object();
        for (const auto& [outcome, n] : outcomes.byOutcome)
            if (outcome != RowOutcome::Rewritten) left[outcomeKey(outcome)] = n;
        j["rowsLeftAlone"] = left;
        nlohmann::json list = nlohmann::json::array();
        for (const CString& text : messages.order)
            list.push_back({{"text", text.toUtf8()}, {"count", messages.counts[text]}});
        j["messages"] = list;
        if (args.dryRun) {
            nlohmann::json rows = nlohmann::json::array();
            for (const RowReport& r : outcomes.preview)
                rows.push_back({{"fieldId", r.fieldId}, {"uomType", r.uomType.toUtf8()},
                                {"before", r.before}, {"fromUnit", r.fromUnit.toUtf8()},
                                {"after", r.after}, {"toUnit", r.toUnit.toUtf8()}});
            j["preview"] = rows;
        }
        j["status"] = error.empty() ? "ok" : "databaseError";
        if (!error.empty()) j["error"] = error;
        std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::fprintf(stderr, "%s %s with UOM set %d from %s, ambient pressure %s Pa\n",
                     args.dryRun ? "Dry run of" : "Converted", args.project.c_str(), args.setId, uomName.c_str(),
                     formatDouble(args.ambientPressure).c_str());
        if (!args.backup.empty()) std::fprintf(stderr, "  backup written to %s\n", args.backup.c_str());
        std::fprintf(stderr, "  rows read:       %lld\n", outcomes.read);
        std::fprintf(stderr, "  rows %s:  %lld\n", args.dryRun ? "to rewrite" : "rewritten", rewritten);
        std::fprintf(stderr, "  rows left alone: %lld\n", outcomes.read - rewritten);
        for (const auto& [outcome, n] : outcomes.byOutcome)
            if (outcome != RowOutcome::Rewritten) std::fprintf(stderr, "    %8lld  %s\n", n, outcomeText(outcome));
        if (!messages.order.empty()) {
            std::fprintf(stderr, "  messages:\n");
            for (const CString& text : messages.order)
                std::fprintf(stderr, "    %8lld  %s\n", messages.counts[text], display(text).c_str());
        }
        if (args.dryRun) {
            std::fprintf(stderr, "  first rows that would change:\n");
            for (const RowReport& r : outcomes.preview)
                std::fprintf(stderr, "    FieldID %d (%s): %s \"%s\" -> %s \"%s\"\n", r.fieldId,
                             display(r.uomType).c_str(), valueText(r, r.before).c_str(), display(r.fromUnit).c_str(),
                             valueText(r, r.after).c_str(), display(r.toUnit).c_str());
            std::fprintf(stderr, "  nothing was written to %s\n", args.project.c_str());
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr,
                     "tavrolin convert: the run ended on a database error: %s\n"
                     "  rows rewritten before it stay rewritten; fix the cause and run again\n",
                     error.c_str());
        return EXIT_DATABASE;
    }
    return EXIT_OK;
}

}  // namespace

void addConvertCommand(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("convert", "Rewrite every stored value of PROJECT into the units of a UOM set");
    auto args = std::make_shared<ConvertArgs>();
    cmd->add_option("PROJECT", args->project, "The project database (a SQLite file)")->required();
    cmd->add_option("--set", args->setId, "The UOM set id to convert into")->required();
    cmd->add_option("--uom-db", args->uomDb, "The database holding TblUOMSetDetail (default: PROJECT)");
    cmd->add_option("--ambient-pressure", args->ambientPressure, "Ambient pressure in Pa for gauge units")
        ->capture_default_str();
    cmd->add_flag("--dry-run", args->dryRun, "Show what would change; leave PROJECT as it is");
    cmd->add_option("--backup", args->backup, "Write a copy of PROJECT to this new file before rewriting");
    cmd->add_flag("--quiet", args->quiet, "Print only the summary");
    cmd->add_flag("--json", args->json, "Print the summary as one JSON object on standard output");
    cmd->callback([args, &status] { status = runConvert(*args); });
}

}  // namespace tavrolin::cli
