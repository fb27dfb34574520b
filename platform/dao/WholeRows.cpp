// Record sets' whole-row reads, additions and removals, inside a transaction
// of their database: what a set would walk, as one unit of change.
#include <cmath>

#include "platform/dao/BoundValues.h"
#include "platform/dao/DatabaseAccess.h"
#include "platform/dao/Engine.h"
#include "platform/dao/Recordset.h"

namespace tavrolin {

using dao::Value;

namespace {

// The connection of `database` with its transaction open, else a failure
// saying that `operation` needs one.
dao::Connection& inTransaction(CDaoDatabase& database, const std::string& operation, const std::string& source) {
    dao::Connection& connection = dao::DatabaseAccess::connection(database);
    if (!connection.transactionOpen())
        dao::fail(DAO_ERR_UNSUPPORTED, dao::LAYER_SOURCE,
                  operation + " of " + source + " outside a transaction; call BeginTrans first");
    return connection;
}

// The bound members' values, as a write stores them.
std::vector<Value> memberValues(const std::vector<CDaoFieldExchange::Binding>& bindings, const std::string& source) {
    std::vector<Value> values(bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const CDaoFieldExchange::Binding& binding = bindings[i];
        Value& value = values[i];
        switch (binding.kind) {
            case CDaoFieldExchange::Kind::Long:
                value.type = Value::Type::Integer;
                value.integer = *static_cast<const std::int32_t*>(binding.member);
                break;
            case CDaoFieldExchange::Kind::Double: {
                const double member = *static_cast<const double*>(binding.member);
                if (std::isnan(member))
                    dao::fail(DAO_ERR_DATA_MISMATCH, dao::LAYER_SOURCE,
                              "A row added to " + source + " holds a NaN in " + binding.column.toUtf8() +
                                  ", which cannot be stored; nothing was written");
                value.type = Value::Type::Real;
                value.real = member;
                break;
            }
            case CDaoFieldExchange::Kind::Text:
                value.type = Value::Type::Text;
                dao::assignUtf8(value.bytes, *static_cast<const CString*>(binding.member));
                break;
        }
    }
    return values;
}

}  // namespace

// What a whole-row operation works on: the set's table as it names it, its
// bindings and layout as Open would take them, and the connection whose
// transaction holds the operation.
struct CDaoRecordset::WholeRows {
    std::string source;
    CDaoFieldExchange fx;
    dao::TableLayout layout;
    dao::Connection* connection = nullptr;
};

CDaoRecordset::WholeRows CDaoRecordset::wholeRows(const std::string& operation) {
    WholeRows rows;
    const CString sourceText = GetDefaultSQL();
    rows.source = sourceText.toUtf8();
    CDaoDatabase& database = databaseFor(rows.source);
    DoFieldExchange(&rows.fx);
    rows.layout = layoutFor(sourceText, rows.fx.bindings());
    rows.connection = &inTransaction(database, operation, rows.source);
    return rows;
}

void CDaoRecordset::ReadRows(const std::function<void()>& each) {
    const WholeRows read = wholeRows("A read of the rows");
    const std::vector<std::vector<Value>> rows = read.connection->selectRows(read.layout);
    std::vector<char> nulls(read.fx.bindings().size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Rows are named by their place in the read, 1 for the first.
        dao::loadValues(read.fx.bindings(), rows[r], nulls, read.source, [r] { return static_cast<dao::RowId>(r + 1); });
        each();
    }
}

void CDaoRecordset::AddRow() {
    const WholeRows add = wholeRows("An addition");
    add.connection->insertRow(add.layout, memberValues(add.fx.bindings(), add.source));
}

long long CDaoRecordset::DeleteRows() {
    const WholeRows remove = wholeRows("A removal");
    return remove.connection->deleteRows(remove.layout);
}

}  // namespace tavrolin
