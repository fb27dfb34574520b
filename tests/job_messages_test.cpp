// The C++ API speaks in its own words: no message of its refusals and errors
// names an option of the command or a command to run; each names the
// parameter at fault as the API spells it, and the command's names appear
// only where the command renders the same fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ProjectFile.h"
#include "tavrolin/ConvertJob.h"
#include "tavrolin/ProjectCopy.h"
#include "tavrolin/Units.h"
#include "tavrolin/UomSets.h"

namespace tavrolin {
namespace {

using test::ProjectFile;
using test::ProjectTables;

ProjectTables plant() {
    ProjectTables t;
    t.fieldData = {{.FieldID = 1, .FieldTypeID = 1, .DoubleValue = 12.0, .UOM = "ft"},
                   {.FieldID = 2, .FieldTypeID = 2, .DoubleValue = 5.0, .UOM = "furlong"}};
    t.fieldLibrary = {{.FieldTypeID = 1, .FieldName = "Tray Spacing", .UOMBasis = "Length"},
                      {.FieldTypeID = 2, .FieldName = "Weir Length", .UOMBasis = "Length"}};
    t.uomSets = {{.UOMSetID = 1, .UOMType = "Length", .Unit = "m"}};
    return t;
}

// The command's spellings: an option ("--allow-internal") or a command line
// ("'tavrolin sets ...'", "tavrolin units").
bool namesTheCommand(const std::string& message) {
    static const std::regex option("(^|[^A-Za-z0-9])--[a-z]");
    return std::regex_search(message, option) || message.find("tavrolin ") != std::string::npos;
}

std::string thrownMessage(const std::function<void()>& call, Fault& fault) {
    try {
        call();
    } catch (const UnknownUnitError& e) {
        fault = e.fault();
        return e.what();
    } catch (const UnknownQuantityError& e) {
        fault = e.fault();
        return e.what();
    } catch (const ConversionArgumentError& e) {
        fault = e.fault();
        return e.what();
    } catch (const IncompatibleUnitsError& e) {
        fault = e.fault();
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(ApiMessages, NameNoOptionOfTheCommandAndTheParameterAsTheApiSpellsIt) {
    const ProjectFile project(plant());
    const ProjectFile taken(plant());
    const ProjectFile readOnly(plant());
    ::chmod(readOnly.path().c_str(), 0444);
    // Only a user other than root finds the file read-only.
    const bool readOnlyHolds = ::geteuid() != 0;
    const std::string csv = project.sibling("bad.csv");
    std::ofstream(csv) << "type,unit\nLength,furlong\n";

    struct Call {
        const char* what;
        std::function<std::pair<Fault, std::string>()> run;
        const char* apiName;
    };
    const auto convert = [&](const std::function<void(ConvertRequest&)>& change) {
        return [&, change] {
            ConvertRequest r;
            r.project = project.path();
            r.setId = 1;
            change(r);
            const ConvertResult result = runConvertJob(r);
            return std::make_pair(result.fault, result.errorLine);
        };
    };
    const auto thrown = [](std::function<void()> call) {
        return [call] {
            Fault fault;
            std::string message = thrownMessage(call, fault);
            return std::make_pair(fault, message);
        };
    };
    std::vector<Call> calls = {
        {"ambient pressure", convert([](ConvertRequest& r) { r.ambientPressure = -1; }), "ambientPressure"},
        {"busy timeout", convert([](ConvertRequest& r) { r.busyTimeoutMs = -1; }), "busyTimeoutMs"},
        {"empty backup", convert([](ConvertRequest& r) { r.backup = ""; }), "backup"},
        {"backup taken", convert([&](ConvertRequest& r) { r.backup = taken.path(); }), ""},
        {"unknown set", convert([](ConvertRequest& r) { r.setId = 7; }), "listUomSets()"},
        {"refused by the check", convert([](ConvertRequest&) {}), "allowInternal"},
        {"copy: busy timeout",
         [&] {
             const CopyResult r = copyProject({.source = project.path(), .destination = project.sibling("c.db"),
                                               .busyTimeoutMs = -1});
             return std::make_pair(r.fault, r.errorLine);
         },
         "busyTimeoutMs"},
        {"copy: destination taken",
         [&] {
             const CopyResult r = copyProject({.source = project.path(), .destination = taken.path()});
             return std::make_pair(r.fault, r.errorLine);
         },
         ""},
        {"restore: no backup named",
         [&] {
             const CopyResult r = restoreProject({.project = project.path(), .from = ""});
             return std::make_pair(r.fault, r.errorLine);
         },
         "from"},
        {"import: units the catalogue lacks",
         [&] {
             const UomSetWriteResult r = importUomSet(project.path(), 5, csv);
             return std::make_pair(r.fault, r.errorLine);
         },
         "allowInternal"},
        {"import: the set holds rows",
         [&] {
             const UomSetWriteResult r = importUomSet(project.path(), 1, csv, std::nullopt, {.allowInternal = true});
             return std::make_pair(r.fault, r.errorLine);
         },
         "deleteUomSet()"},
        {"copy of a set onto itself",
         [&] {
             const UomSetWriteResult r = copyUomSet(project.path(), 1, 1);
             return std::make_pair(r.fault, r.errorLine);
         },
         "to"},
        {"unknown unit", thrown([] { convertValue(1.0, "zzqqxx", "m"); }), "catalogueUnits()"},
        {"near unit", thrown([] { convertValue(1.0, "degF", "C"); }), ""},
        {"missing molar mass", thrown([] { convertValue(1.0, "kg/h", "kmole/h"); }), "molarMass"},
        {"missing molar density", thrown([] { convertValue(1.0, "Cubic m/h", "kmole/h"); }), "molarDensity"},
        {"ambient pressure of a conversion",
         thrown([] {
             ConversionOptions vacuum;
             vacuum.ambientPressure = 0.0;
             UnitConversion("psig", "bar", vacuum);
         }),
         "ambientPressure"},
        {"different quantities", thrown([] { convertValue(1.0, "bar", "kg"); }), ""},
        {"unknown quantity", thrown([] { catalogueUnits("Presure"); }), ""},
    };
    if (readOnlyHolds)
        calls.push_back({"read-only project", convert([&](ConvertRequest& r) { r.project = readOnly.path(); }), "dryRun"});
    for (const Call& call : calls) {
        const auto [fault, message] = call.run();
        SCOPED_TRACE(call.what);
        ASSERT_FALSE(message.empty());
        EXPECT_NE(fault.kind, JobFailure::None);
        EXPECT_FALSE(namesTheCommand(message)) << message;
        // The message is its text in the API's names.
        EXPECT_EQ(render(fault.text), message);
        if (*call.apiName) {
            EXPECT_NE(message.find(call.apiName), std::string::npos) << message;
        }
    }
}

TEST(ApiMessages, FaultsCarryTheirFacts) {
    try {
        catalogueUnits("Presure");
        FAIL() << "no error";
    } catch (const UnknownQuantityError& e) {
        EXPECT_EQ(e.quantity(), "Presure");
        ASSERT_FALSE(e.suggestions().empty());
        EXPECT_EQ(e.suggestions()[0], "Pressure");
        EXPECT_EQ(e.fault().parameter, Parameter::Quantity);
        // Still what std::invalid_argument catches.
        EXPECT_NE(std::string(static_cast<const std::invalid_argument&>(e).what()).find("did you mean \"Pressure\""),
                  std::string::npos);
    }
    try {
        convertValue(1.0, "degF", "C");
        FAIL() << "no error";
    } catch (const UnknownUnitError& e) {
        EXPECT_EQ(e.fault().kind, JobFailure::UnknownUnit);
        EXPECT_EQ(e.fault().unit, "degF");
        EXPECT_EQ(std::string(e.what()), "\"degF\" is not in the catalogue; did you mean \"F\" or \"kgf\"?");
    }
    try {
        ConversionOptions below;
        below.ambientPressure = -5.0;
        UnitConversion("psig", "bar", below);
        FAIL() << "no error";
    } catch (const ConversionArgumentError& e) {
        EXPECT_EQ(e.fault().parameter, Parameter::AmbientPressure);
        EXPECT_EQ(e.fault().value, "-5");
        EXPECT_TRUE(e.badAmbientPressure());
    }
    // A host names each parameter its own way; the rest reads the same.
    const ErrorText text = {{{Parameter::None, "run with "}, {Parameter::AllowInternal, ""}, {Parameter::None, " to go on"}}};
    EXPECT_EQ(render(text), "run with allowInternal to go on");
    EXPECT_EQ(render(text, [](const ErrorText::Part&) { return std::string("allow_internal"); }),
              "run with allow_internal to go on");
}

}  // namespace
}  // namespace tavrolin
