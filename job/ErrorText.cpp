// Messages in the C++ API's names: each parameter as its field or function.
#include "tavrolin/Errors.h"

namespace tavrolin {

// Turns an error text, kept as a list of parts, into one line. render copies the literal parts in
// order; for a part that stands for a parameter it asks the caller's namer, or parameterName when
// none was given, so a host can show spellings of its own.
const char* parameterName(Parameter parameter) {
    switch (parameter) {
        case Parameter::None: return "";
        case Parameter::Project: return "project";
        case Parameter::SetId: return "setId";
        case Parameter::UomDb: return "uomDb";
        case Parameter::AmbientPressure: return "ambientPressure";
        case Parameter::DryRun: return "dryRun";
        case Parameter::Backup: return "backup";
        case Parameter::AllowInternal: return "allowInternal";
        case Parameter::BusyTimeout: return "busyTimeoutMs";
        case Parameter::Source: return "source";
        case Parameter::Destination: return "destination";
        case Parameter::RestoreFrom: return "from";
        case Parameter::CopyTo: return "to";
        case Parameter::MolarMass: return "molarMass";
        case Parameter::MolarDensity: return "molarDensity";
        case Parameter::Quantity: return "quantity";
        case Parameter::UnitList: return "catalogueUnits()";
        case Parameter::UomSetList: return "listUomSets()";
        // Starts with a space because it continues the words before it.
        case Parameter::UomSetDelete: return " with deleteUomSet()";
    }
    return "";
}

std::string render(const ErrorText& text, ParameterNamer name) {
    std::string out;
    for (const ErrorText::Part& part : text.parts) {
        // parameterName ignores the part's own text, but a namer gets the whole part, e.g. the
        // database shown beside UomSetList.
        if (part.parameter == Parameter::None)
            out += part.text;
        else
            out += name ? name(part) : std::string(parameterName(part.parameter));
    }
    return out;
}

}  // namespace tavrolin
