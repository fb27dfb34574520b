// How PostgreSQL's column types map to the layer's stored values, and back to
// statement parameters.
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>

#include "platform/dao/Engine.h"

namespace tavrolin::dao::postgres {

// Reads cell (row, column) of `result`, of type `type`, into `out`:
// smallint, integer, bigint and oid as Integer; real and double precision as
// Real; numeric as Integer when it is a whole number within 64 bits, as Real
// when one double is exactly the number its text names, else as Text (which
// no number binding takes, so it is reported, never rounded); bytea as Blob;
// anything else as Text in PostgreSQL's text form. With `asText` numbers
// carry their text form too.
void readCell(const PGresult* result, int row, int column, Oid type, bool asText, Value& out);

// The text form of `value` as a statement parameter; nullopt for NULL. Reals
// are written in the shortest form that reads back as the same double.
std::optional<std::string> parameterText(const Value& value);

}  // namespace tavrolin::dao::postgres
