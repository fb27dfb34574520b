// The library's messages in the command's words.
#include "cli/CommandWords.h"

namespace tavrolin::cli {

// Parts with Parameter::None are plain text and pass unchanged. UomSetDelete starts with a space
// because it continues a sentence: text "DB" and detail "3" give " with 'tavrolin sets DB delete
// --set 3'".
std::string commandName(const ErrorText::Part& part) {
    switch (part.parameter) {
        case Parameter::None: return part.text;
        case Parameter::Project: return "PROJECT";
        case Parameter::SetId: return "--set";
        case Parameter::UomDb: return "--uom-db";
        case Parameter::AmbientPressure: return "--ambient-pressure";
        case Parameter::DryRun: return "--dry-run";
        case Parameter::Backup: return "--backup";
        case Parameter::AllowInternal: return "--allow-internal";
        case Parameter::BusyTimeout: return "--busy-timeout";
        case Parameter::Source: return "SRC";
        case Parameter::Destination: return "DST";
        case Parameter::RestoreFrom: return "--from";
        case Parameter::CopyTo: return "--to";
        case Parameter::MolarMass: return "--molar-mass";
        case Parameter::MolarDensity: return "--molar-density";
        case Parameter::Quantity: return "--quantity";
        case Parameter::UnitList: return "'tavrolin units --search TEXT'";
        case Parameter::UomSetList: return "'tavrolin sets " + part.text + "'";
        case Parameter::UomSetDelete: return " with 'tavrolin sets " + part.text + " delete --set " + part.detail + "'";
    }
    // The switch has no default; a value outside its cases falls through to the part's own text
    // here, so the function still returns something readable.
    return part.text;
}

// Passing commandName as the wording function keeps the sentences in the library and only the
// names of parameters here.
std::string inCommandWords(const ErrorText& text) { return render(text, &commandName); }

}  // namespace tavrolin::cli
