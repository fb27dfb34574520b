// The statements that write a batch of updates on PostgreSQL, and their
// parameters in binary.
#include "platform/dao/postgres/PgBatch.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "platform/dao/SqlNames.h"
#include "platform/dao/postgres/PgValues.h"

namespace tavrolin::dao::postgres {

namespace {

// A batch whose rows fill the pages they span, this many a page at least,
// is written by one scan of those pages (see batchStatement): a scan reads
// every row of a page, a lookup one, and a lookup costs about what the scan
// of some twenty rows does.
constexpr std::uint64_t DENSE_ROWS_A_PAGE = 16;

// One element of an array literal: NULL, or the text in double quotes with
// '"' and '\' escaped.
void appendElement(std::string& out, const std::optional<std::string>& text) {
    if (!text) {
        out += "NULL";
        return;
    }
    out += '"';
    for (char c : *text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// The binary element type in which `value`s of a column of type `column`
// travel: the column's own type, when every value is of its kind and in its
// range, so that the server stores what it gets as it is; 0 (as text, cast
// by the server as it casts any text) otherwise.
Oid wireFor(Oid column, Value::Type type, const Value& value) {
    if (type == Value::Type::Null) return column;
    switch (column) {
        case oids::FLOAT8: return type == Value::Type::Real ? column : 0;
        case oids::INT8: return type == Value::Type::Integer ? column : 0;
        case oids::INT4:
            return type == Value::Type::Integer && value.integer >= INT32_MIN && value.integer <= INT32_MAX ? column : 0;
        case oids::INT2:
            return type == Value::Type::Integer && value.integer >= INT16_MIN && value.integer <= INT16_MAX ? column : 0;
        case oids::TEXT: return type == Value::Type::Text ? column : 0;
        case oids::BYTEA: return type == Value::Type::Blob ? column : 0;
        default: return 0;
    }
}

const char* binaryTypeName(Oid type) {
    switch (type) {
        case oids::FLOAT8: return "float8";
        case oids::INT8: return "int8";
        case oids::INT4: return "int4";
        case oids::INT2: return "int2";
        case oids::TEXT: return "text";
        default: return "bytea";
    }
}

}  // namespace

RowId rowIdOfCtid(std::string_view ctid) {
    // "(block,offset)"
    std::uint64_t block = 0, offset = 0;
    const std::size_t comma = ctid.find(',');
    if (ctid.size() < 5 || comma == std::string_view::npos) return -1;
    std::from_chars(ctid.data() + 1, ctid.data() + comma, block);
    std::from_chars(ctid.data() + comma + 1, ctid.data() + ctid.size() - 1, offset);
    return static_cast<RowId>((block << 16) | (offset & 0xFFFF));
}

std::string ctidOfRowId(RowId row) {
    const auto bits = static_cast<std::uint64_t>(row);
    return "(" + std::to_string(bits >> 16) + "," + std::to_string(bits & 0xFFFF) + ")";
}

void Batch::clear() {
    rows.clear();
    owners.clear();
    tags.clear();
    values.clear();
    live = 0;
    low = INT64_MAX;
    high = INT64_MIN;
}

void Batch::add(RowId row, const void* owner, std::uint64_t tag, const Value* first) {
    rows.push_back(row);
    owners.push_back(owner);
    tags.push_back(tag);
    values.insert(values.end(), first, first + columns.size());
    ++live;
    low = std::min(low, row);
    high = std::max(high, row);
}

std::vector<Oid> wiresOf(const Batch& batch, const WriteTable& table) {
    std::vector<Oid> wires(batch.columns.size(), 0);
    for (std::size_t i = 0; i < batch.columns.size(); ++i) {
        const Oid column = batch.columns[i] < table.oids.size() ? table.oids[batch.columns[i]] : 0;
        Oid wire = column;
        for (std::size_t r = 0; r < batch.rows.size() && wire != 0; ++r) {
            if (batch.rows[r] == Batch::DEAD) continue;
            const Value& value = batch.valuesOf(r)[i];
            wire = wireFor(column, value.type, value);
        }
        wires[i] = wire;
    }
    return wires;
}

std::optional<std::pair<RowId, RowId>> denseRange(const Batch& batch) {
    RowId lo = INT64_MAX, hi = INT64_MIN;
    for (RowId r : batch.rows) {
        if (r == Batch::DEAD) continue;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    if (lo > hi) return std::nullopt;
    const std::uint64_t pages = (static_cast<std::uint64_t>(hi) >> 16) - (static_cast<std::uint64_t>(lo) >> 16) + 1;
    if (batch.live < DENSE_ROWS_A_PAGE * pages) return std::nullopt;
    return std::pair{lo, hi};
}

std::string batchStatement(const Batch& batch, const WriteTable& table, const std::vector<Oid>& wires, bool dense,
                           bool dryRun) {
    std::string sql = "UPDATE ONLY " + quoted(table.table) + " AS t SET ";
    std::string from = "unnest($1::tid[]";
    std::string names = "r";
    for (std::size_t i = 0; i < batch.columns.size(); ++i) {
        const std::size_t c = batch.columns[i];
        if (i > 0) sql += ", ";
        sql += quoted(table.columns[c]) + " = v.c" + std::to_string(i);
        // Values in binary are of the column's own type; text is cast to it
        // by the server.
        from += ", $" + std::to_string(i + 2) + "::" + (wires[i] != 0 ? binaryTypeName(wires[i]) : table.types[c]) + "[]";
        names += ", c" + std::to_string(i);
    }
    from += ") AS v(" + names + ")";
    // A dry run writes nothing, and so needs no right but to read: the same
    // rows are looked for by the same ctids, and the values cast to the
    // columns' types, as an update would (a row another session changed is
    // a conflict, a value a column cannot hold fails), with the same answer.
    if (dryRun)
        return "SELECT v.r, t.ctid FROM " + from + " JOIN ONLY " + quoted(table.table) + " AS t ON t.ctid = v.r";
    // A row is written only while it is the version that was read: any
    // update, by anyone, gives a row a new ctid.
    if (!dense) return sql + " FROM " + from + " WHERE t.ctid = v.r RETURNING v.r, t.ctid";
    // The rows of a batch that fills the pages it spans are found by one scan
    // of those pages, joined to the batch by a hash of their ctids, rather
    // than looked up one at a time (each lookup asks the size of the
    // table). The ctid compared is wrapped so that the server cannot turn the
    // join back into a lookup per row.
    const std::string lo = "$" + std::to_string(batch.columns.size() + 2);
    const std::string hi = "$" + std::to_string(batch.columns.size() + 3);
    return sql + " FROM " + from + " WHERE t.ctid >= " + lo + "::tid AND t.ctid <= " + hi +
           "::tid AND coalesce(t.ctid, '(0,0)'::tid) = v.r RETURNING v.r, t.ctid";
}

void batchParameters(const Batch& batch, const std::vector<Oid>& wires,
                     const std::optional<std::pair<RowId, RowId>>& range, BatchParameters& out) {
    const std::size_t n = batch.columns.size() + 1 + (range ? 2 : 0);
    out.buffers.resize(n);
    out.values.resize(n);
    out.lengths.resize(n);
    out.formats.assign(n, 1);
    BinaryArray array;
    array.start(oids::TID);
    for (std::size_t r = 0; r < batch.rows.size(); ++r) {
        if (batch.rows[r] != Batch::DEAD) array.addTid(batch.rows[r]);
    }
    out.buffers[0] = array.finish();
    for (std::size_t i = 0; i < batch.columns.size(); ++i) {
        std::string& buffer = out.buffers[i + 1];
        if (wires[i] == 0) {
            // As text: an array literal the server reads as the column's type.
            out.formats[i + 1] = 0;
            buffer = "{";
            bool first = true;
            for (std::size_t r = 0; r < batch.rows.size(); ++r) {
                if (batch.rows[r] == Batch::DEAD) continue;
                if (!first) buffer += ',';
                first = false;
                appendElement(buffer, parameterText(batch.valuesOf(r)[i]));
            }
            buffer += '}';
            continue;
        }
        array.start(wires[i]);
        for (std::size_t r = 0; r < batch.rows.size(); ++r) {
            if (batch.rows[r] == Batch::DEAD) continue;
            const Value& v = batch.valuesOf(r)[i];
            if (v.type == Value::Type::Null) {
                array.addNull();
                continue;
            }
            switch (wires[i]) {
                case oids::FLOAT8: array.addFloat8(v.real); break;
                case oids::INT8: array.addInt8(v.integer); break;
                case oids::INT4: array.addInt4(static_cast<std::int32_t>(v.integer)); break;
                case oids::INT2: array.addInt2(static_cast<std::int16_t>(v.integer)); break;
                default: array.addBytes(v.bytes); break;
            }
        }
        buffer = array.finish();
    }
    if (range) {
        std::string& lo = out.buffers[n - 2];
        std::string& hi = out.buffers[n - 1];
        lo.clear();
        hi.clear();
        appendBinaryTid(lo, range->first);
        appendBinaryTid(hi, range->second);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A text parameter ends at its NUL; a binary one has its length.
        out.values[i] = out.buffers[i].c_str();
        out.lengths[i] = static_cast<int>(out.buffers[i].size());
    }
}

}  // namespace tavrolin::dao::postgres
