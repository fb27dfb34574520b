// How PostgreSQL's column types map to the layer's stored values, and back to
// statement parameters.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Type OIDs, fixed by PostgreSQL's catalogue.
namespace oids {
constexpr Oid BYTEA = 17, NAME = 19, INT8 = 20, INT2 = 21, INT4 = 23, TEXT = 25, OID = 26, TID = 27, FLOAT4 = 700,
              FLOAT8 = 701, BPCHAR = 1042, VARCHAR = 1043, NUMERIC = 1700;
}

// Whether a cell of `type` read from a binary result gives what readCell
// gives from the text form: integers, reals (unless their text form is
// wanted: `asText`), byte strings, and text of the character types, whose
// binary form is their text.
bool readsInBinary(Oid type, bool asText);

// As readCell, for a result in binary form; REQUIRES readsInBinary(type, asText).
void readBinaryCell(const PGresult* result, int row, int column, Oid type, bool asText, Value& out);

// A ctid in its binary form (block and offset, six bytes) as the layer's row
// id, and back.
std::int64_t rowIdOfBinaryTid(const char* bytes);
void appendBinaryTid(std::string& out, std::int64_t row);

// A one-dimensional array parameter in PostgreSQL's binary form, element by
// element: no element is written as text and parsed again by the server.
class BinaryArray {
public:
    // An empty array of elements of type `element`.
    void start(Oid element);
    void addNull();
    void addInt2(std::int16_t v);
    void addInt4(std::int32_t v);
    void addInt8(std::int64_t v);
    void addFloat8(double v);
    void addBytes(std::string_view bytes);
    void addTid(std::int64_t row);
    // The array, its header counting the elements added.
    const std::string& finish();

private:
    void length(std::uint32_t n);
    std::string m_bytes;
    std::uint32_t m_count = 0;
    bool m_nulls = false;
};

}  // namespace tavrolin::dao::postgres
