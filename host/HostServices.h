// What the library reads of its host: the project databases, the current
// database and the ambient pressure, through the module state's application
// object.
#pragma once

#include <cstdint>

namespace tavrolin {

class CDaoDatabase;
class CHostApp;

// The host's application object, or null when none is current (or the current
// one is not a host application object).
CHostApp* hostApp();

// The first project database whose key equals `key`, or null.
CDaoDatabase* findProjectDatabase(std::uint32_t key);

// The host's current database, or null.
CDaoDatabase* getCurrentDatabase();

// The host's ambient pressure in Pa, read afresh at every call. Reached only
// inside a run, where a host object exists; without one the standard
// atmosphere (101325 Pa) is answered rather than failing.
double getAtmosphericPressure();

}  // namespace tavrolin
