// The library's errors as facts that each host tells in its own words: the
// kind of failure, the parameter at fault and the value it was given, a unit
// with the catalogue names near it, what exists already, and the text, whose
// parameters each host names as its users write them (the command's
// --allow-internal is the C++ API's allowInternal and Python's
// allow_internal). Every message reads the same in every host apart from
// those names.
#pragma once

#include <string>
#include <vector>

#include "tavrolin/JobApi.h"

namespace tavrolin {

// Why a call did not do its whole work, by kind, so that a host can act on
// it (the command maps each kind to its exit status in one place).
enum class JobFailure {
    None,               // done
    InvalidRequest,     // an argument out of range, an empty backup name (see Fault::parameter)
    NotFound,           // the project or UOM database does not exist
    CannotOpen,         // not readable, a folder, not a database, damaged, denied, its place cannot be written
    NotAProject,        // tables or columns a run needs are missing
    ReadOnly,           // the project cannot be written (file, folder or rights)
    UnknownUomSet,      // the UOM database does not hold the set
    RefusedByCheck,     // the check before writing found problems (see `check`)
    Exists,             // what is to be written is there already (see Fault::existing): a backup file or
                        // schema, a copy's destination, a UOM set id that holds rows, an export file
    Locked,             // another program or run held a lock past the busy timeout
    DatabaseError,      // a stored value could not be read, or an error ended the run
    Stopped,            // the host asked the run to stop, or a hook of the host failed
    Failed,             // the job could not be prepared
    UnknownUnit,        // a unit name the catalogue lacks (see Fault::unit and suggestions)
    IncompatibleUnits,  // two units of different quantities
    NotFinite,          // a finite value whose conversion is not a finite number
};

// What a message names that each host names its own way: a parameter of a
// request or call, or the host's function that tells more.
enum class Parameter {
    None,
    Project,          // ConvertRequest::project, RestoreRequest::project
    SetId,            // ConvertRequest::setId; the id of a UOM set call
    UomDb,            // ConvertRequest::uomDb
    AmbientPressure,  // ConvertRequest::ambientPressure, ConversionOptions::ambientPressure
    DryRun,           // ConvertRequest::dryRun
    Backup,           // ConvertRequest::backup
    AllowInternal,    // ConvertRequest::allowInternal, UomSetOptions::allowInternal
    BusyTimeout,      // busyTimeoutMs of every request and options
    Source,           // CopyRequest::source
    Destination,      // CopyRequest::destination
    RestoreFrom,      // RestoreRequest::from
    CopyTo,           // copyUomSet's `to`
    MolarMass,        // ConversionOptions::molarMass
    MolarDensity,     // ConversionOptions::molarDensity
    Quantity,         // catalogueUnits' quantity
    UnitList,         // where the catalogue's units are listed and searched
    UomSetList,       // where the UOM sets of a database are listed (the part's text: the database)
    UomSetDelete,     // how a set is removed, as " with ..." (the part's text: the database, its detail: the id);
                      // nothing for a host without such a function
};

// A message, in parts: text as it stands, and the parameters a host names.
struct ErrorText {
    struct Part {
        Parameter parameter = Parameter::None;  // None: `text` as it stands
        std::string text = {};                  // of a parameter: what it names further (UomSetList: the database)
        std::string detail = {};                // and more of it (UomSetDelete: the set id)
    };
    std::vector<Part> parts;
};

// A host's name for a parameter part of a message.
using ParameterNamer = std::string (*)(const ErrorText::Part& part);

// The C++ API's name of a parameter: its field or function ("allowInternal",
// "busyTimeoutMs", "catalogueUnits()").
TAVROLIN_JOB_API const char* parameterName(Parameter parameter);

// The message with each parameter named by `name`; by the C++ API's names
// when `name` is null.
TAVROLIN_JOB_API std::string render(const ErrorText& text, ParameterNamer name = nullptr);

// One error of the library: its kind, its text and the facts it rests on.
struct Fault {
    JobFailure kind = JobFailure::None;
    ErrorText text;
    Parameter parameter = Parameter::None;  // the parameter at fault, if one is
    std::string value;                      // the value given to it, as text
    std::string existing;                   // Exists: the file, schema or set that is there (shown without password)
    std::string unit;                       // UnknownUnit: the name as given
    std::vector<std::string> suggestions;   // catalogue names near `unit`, or quantities near `value`
};

}  // namespace tavrolin
