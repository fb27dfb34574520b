// Record sets: opening a table, moving over its rows, reading stored values
// into the bound members faithfully, and writing changed members back.
#include "platform/dao/Recordset.h"

#include "platform/dao/DatabaseAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/dao/BoundValues.h"
#include "platform/dao/Criteria.h"
#include "platform/dao/Engine.h"

namespace tavrolin {

using dao::Value;
using dao::assignUtf8;
using dao::fits;
using dao::loadValues;
using dao::mismatch;

// What a set keeps between calls. The cursor decides whether the set is open, and onRow, eof and
// bof are changed together by the moves. The vectors bindings, nulls and cache run in parallel:
// index i means the same column in each of them, and in the cursor's rows.
struct CDaoRecordset::State {
    // The database the set is attached to while open (m_pDatabase may be
    // pointed elsewhere meanwhile; this is the one to detach from).
    CDaoDatabase* database = nullptr;
    std::unique_ptr<dao::Cursor> cursor;  // set while open
    std::string source;                   // "[Table]", UTF-8, for messages
    // Each binding holds the address of a member, recorded when Open runs DoFieldExchange, so
    // those members must stay where they are while the set is open.
    std::vector<CDaoFieldExchange::Binding> bindings;
    std::vector<char> nulls;  // per binding: the current row's value is NULL

    // On a row, eof and bof are both false. An empty or closed set has both true. Moving past the
    // last row sets eof alone.
    bool onRow = false;
    bool eof = true;
    bool bof = true;
    bool wrote = false;  // since Open: Close then commits

    // The field cache: the bound members as Edit found them.
    struct Cached {
        std::int32_t longValue = 0;
        double doubleValue = 0.0;
        CString text;
    };
    bool editing = false;
    std::vector<Cached> cache;
    // Counts MoveFirst and MoveNext even when they find no row, but FindFirst only when it finds
    // one, as a failed search leaves the set where it was.
    std::uint64_t moves = 0;

    // Kept from one Update to the next, so that an update allocates nothing
    // once they have grown.
    std::vector<std::size_t> changedColumns;
    std::vector<Value> changedValues;

    // Moves the current row's values into the bound members. A value that its
    // binding cannot hold faithfully is reported, never rounded or replaced.
    void loadMembers();
    // Closes the set without committing: the database it was attached to
    // when the set wrote rows since it opened, else null.
    CDaoDatabase* close(CDaoRecordset* set);
};

namespace {

// Being noreturn, it may stand at the end of a function that returns a value, as in IsFieldNull.
[[noreturn]] void refuse(long code, const std::string& description) {
    dao::fail(code, dao::LAYER_SOURCE, description);
}

}  // namespace

// A null database is accepted here; databaseFor refuses it once a table is to be read.
CDaoRecordset::CDaoRecordset(CDaoDatabase* database) : m_pDatabase(database), m_state(std::make_unique<State>()) {}

CDaoRecordset::~CDaoRecordset() {
    if (!IsOpen()) return;
    // When the commit fails here the rows stay in the connection's group, and
    // closing the database commits them.
    try {
        // close() hands back a database only when this set wrote rows, so a set that was only read
        // causes no commit. The handler keeps a failed commit from leaving the destructor as an
        // exception.
        if (CDaoDatabase* database = m_state->close(this)) dao::DatabaseAccess::commitForSet(*database);
    } catch (const CDaoException&) {
    }
}

CString CDaoRecordset::GetDefaultSQL() { return CString(); }

void CDaoRecordset::DoFieldExchange(CDaoFieldExchange*) {}

// Open stores the cursor only after the source, the type, the options and the columns were
// accepted, so a refused Open leaves the set closed.
bool CDaoRecordset::IsOpen() const { return m_state->cursor != nullptr; }

// A closed set holds no rows: it is at both ends.
bool CDaoRecordset::IsEOF() const { return m_state->eof; }
bool CDaoRecordset::IsBOF() const { return m_state->bof; }

namespace {

void requireOpen(const CDaoRecordset& set, const char* operation) {
    if (!set.IsOpen())
        refuse(DAO_ERR_NOT_OPEN, std::string(operation) + " on a record set that is not open");
}

}  // namespace

namespace {

dao::ColumnKind kindOf(CDaoFieldExchange::Kind kind) {
    switch (kind) {
        case CDaoFieldExchange::Kind::Long: return dao::ColumnKind::Long;
        case CDaoFieldExchange::Kind::Double: return dao::ColumnKind::Double;
        case CDaoFieldExchange::Kind::Text: return dao::ColumnKind::Text;
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can point out a kind added later.
    return dao::ColumnKind::Text;
}

}  // namespace

// Turns the source, the bindings and the current m_strFilter into what an engine opens. Columns
// are added in binding order, and the rest of the set relies on that: value i of a row belongs to
// binding i, and Update passes binding indexes as column indexes. The filter is read here only, so
// changing m_strFilter later does not affect a cursor already open.
dao::TableLayout CDaoRecordset::layoutFor(const CString& sourceText, const std::vector<CDaoFieldExchange::Binding>& bindings) {
    const std::string source = sourceText.toUtf8();
    dao::TableLayout layout;
    layout.source = source;
    std::optional<std::string> table = dao::parseTableSource(sourceText);
    if (!table)
        refuse(DAO_ERR_UNSUPPORTED,
               "Cannot open '" + source + "': the record-set layer opens one table named as [Table], and no SQL");
    layout.table = std::move(*table);
    for (const CDaoFieldExchange::Binding& binding : bindings) {
        std::optional<std::string> column = dao::parseColumnName(binding.column);
        if (!column)
            refuse(DAO_ERR_UNSUPPORTED, "Cannot open " + source + ": '" + binding.column.toUtf8() +
                                            "' is not a column name; bind columns as [Name]");
        layout.columns.push_back({std::move(*column), kindOf(binding.kind)});
    }
    if (!m_strFilter.IsEmpty()) {
        layout.filter = dao::parseCriterion(m_strFilter);
        if (!layout.filter)
            refuse(DAO_ERR_UNSUPPORTED, "Cannot open " + source + " with the filter '" + m_strFilter.toUtf8() +
                                            "': the record-set layer takes filters of the form "
                                            "\"Column = <integer>\" only");
    }
    return layout;
}

// Looks at m_pDatabase, not at the database an open set is attached to, so a set pointed elsewhere
// reads from the new database at its next opening.
CDaoDatabase& CDaoRecordset::databaseFor(const std::string& source) {
    CDaoDatabase* database = m_pDatabase;
    if (database == nullptr || !database->IsOpen())
        refuse(DAO_ERR_NOT_OPEN, "Cannot open " + source + ": the record set has no open database");
    return *database;
}

void CDaoRecordset::Open(int type, const wchar_t* sql, int options) {
    // Closing commits what the set wrote before. If that commit throws, the set is left closed and
    // the new table is not opened.
    if (IsOpen()) Close();
    State& st = *m_state;
    const CString sourceText = sql != nullptr ? CString(sql) : GetDefaultSQL();
    const std::string source = sourceText.toUtf8();

    CDaoDatabase* database = &databaseFor(source);
    const int resolved = type == AFX_DAO_USE_DEFAULT_TYPE ? m_nDefaultType : type;
    if (resolved != dbOpenDynaset && resolved != dbOpenTable)
        refuse(DAO_ERR_UNSUPPORTED, "Cannot open " + source +
                                        ": the record-set layer opens dynasets and tables, not type " +
                                        std::to_string(resolved));
    if (options != 0)
        refuse(DAO_ERR_UNSUPPORTED, "Cannot open " + source + ": the record-set layer takes no open options (" +
                                        std::to_string(options) + ")");

    // Until the cursor exists everything is held in locals, so an exception from the field
    // exchange, the layout or the engine leaves no half-filled state behind.
    CDaoFieldExchange fx;
    DoFieldExchange(&fx);
    const dao::TableLayout layout = layoutFor(sourceText, fx.bindings());
    std::unique_ptr<dao::Cursor> cursor = dao::DatabaseAccess::connection(*database).openCursor(layout);

    st.database = database;
    st.cursor = std::move(cursor);
    st.source = source;
    st.bindings = fx.bindings();
    // Every column counts as NULL until a row is loaded.
    st.nulls.assign(st.bindings.size(), 1);
    st.cache.assign(st.bindings.size(), {});
    st.editing = false;
    // Cleared before the first move, so that the close() in the handler below finds nothing to
    // commit.
    st.wrote = false;
    // The database has to know its open sets, as it detaches them through detachFromDatabase when
    // it closes.
    dao::DatabaseAccess::attach(*database, this);
    try {
        MoveFirst();
    } catch (...) {
        // A set that cannot stand on its first row is not opened.
        st.close(this);
        throw;
    }
}

namespace {

// The bracketed columns of a count, as bare names.
std::vector<std::string> groupNames(const std::string& source, const std::vector<CString>& columns) {
    std::vector<std::string> names;
    for (const CString& column : columns) {
        std::optional<std::string> name = dao::parseColumnName(column);
        if (!name)
            refuse(DAO_ERR_UNSUPPORTED, "Cannot count the rows of " + source + " by '" + column.toUtf8() +
                                            "': it is not a column name; name columns as [Name]");
        names.push_back(std::move(*name));
    }
    return names;
}

// Hands each group of `table` to `visitor`, its values as the table holds them.
void visitGroups(const dao::GroupTable& table, CDaoGroupVisitor& visitor) {
    // One vector serves all groups and is overwritten for the next one, and the table lives only
    // as long as the calling count. A visitor that wants to keep a value must copy it.
    std::vector<std::optional<std::string_view>> values(table.width);
    for (std::size_t g = 0; g < table.size(); ++g) {
        for (std::size_t c = 0; c < table.width; ++c) values[c] = table.value(g, c);
        visitor.visit(values, table.counts[g]);
    }
}

// Converts UTF-8 group values to CString. A NULL becomes an entry without a value, which keeps it
// apart from an empty text.
std::vector<CDaoGroup> textGroups(std::vector<dao::Group>&& found) {
    std::vector<CDaoGroup> groups;
    groups.reserve(found.size());
    for (dao::Group& group : found) {
        CDaoGroup& out = groups.emplace_back();
        out.count = group.count;
        for (std::optional<std::string>& value : group.values) {
            if (value)
                out.values.emplace_back(CString::fromUtf8(*value));
            else
                out.values.emplace_back();
        }
    }
    return groups;
}

// Throws the mismatch a walk would meet first in the check's unfit row.
void refuseUnfit(const std::string& source, const std::vector<CDaoFieldExchange::Binding>& bindings,
                 const dao::RowCheck& check) {
    if (!check.unfitRow) return;
    // Goes in binding order, so that with several unfit values in the row the one bound first is
    // reported.
    for (std::size_t i = 0; i < bindings.size() && i < check.unfitValues.size(); ++i) {
        if (!fits(bindings[i].kind, check.unfitValues[i])) mismatch(source, *check.unfitRow, bindings[i], check.unfitValues[i]);
    }
}

}  // namespace

// A read of its own beside the State: counting neither needs the set to be open nor moves an open
// one, and it loads nothing into the bound members. The exchange is kept with the cursor because
// refuseUnfit needs the bindings after the read.
struct CDaoRecordset::CheckRead {
    std::string source;  // "[Table]", for messages
    CDaoFieldExchange fx;
    std::unique_ptr<dao::Cursor> cursor;
};

// Opens the table of GetDefaultSQL, even when the set itself was opened with another source. The
// optional beforeOpen runs once the bindings are known but before the layout is built, so a caller
// can refuse unsuitable columns with its own message.
CDaoRecordset::CheckRead CDaoRecordset::openForCheck(const BindingsCheck& beforeOpen) {
    CheckRead read;
    const CString sourceText = GetDefaultSQL();
    read.source = sourceText.toUtf8();
    CDaoDatabase& database = databaseFor(read.source);
    DoFieldExchange(&read.fx);
    if (beforeOpen) beforeOpen(read.source, read.fx.bindings());
    read.cursor = dao::DatabaseAccess::connection(database).openCursor(layoutFor(sourceText, read.fx.bindings()));
    return read;
}

// The count is returned only when every checked value fits its binding; otherwise refuseUnfit
// throws for the unfit row.
long long CDaoRecordset::CountAndCheckRows() {
    const CheckRead read = openForCheck();
    const dao::RowCheck check = read.cursor->checkRows();
    refuseUnfit(read.source, read.fx.bindings(), check);
    return check.rows;
}

long long CDaoRecordset::CountAndCheckRows(const std::vector<CString>& columns, std::vector<CDaoGroup>& groups) {
    const std::vector<std::string> names = groupNames(GetDefaultSQL().toUtf8(), columns);
    const CheckRead read = openForCheck();
    auto [check, found] = read.cursor->checkAndCountGroups(names);
    refuseUnfit(read.source, read.fx.bindings(), check);
    // Assigned after the check, so the caller's vector is untouched when the table is refused.
    groups = textGroups(std::move(found));
    return check.rows;
}

// Like the form above, but hands over the values as the group table's UTF-8 text, without building
// a CString for each. The visitor is called only after the check has passed.
long long CDaoRecordset::CountAndCheckRows(const std::vector<CString>& columns, CDaoGroupVisitor& visitor) {
    const std::vector<std::string> names = groupNames(GetDefaultSQL().toUtf8(), columns);
    const CheckRead read = openForCheck();
    auto [check, table] = read.cursor->checkAndCountGroupTable(names);
    refuseUnfit(read.source, read.fx.bindings(), check);
    visitGroups(table, visitor);
    return check.rows;
}

// Counts groups with one column's values replaced by their class. Where the engine leaves this to
// classify(), values 3 (2 rows) and 5 (4 rows) that both have class 1 become one group "1" of 6
// rows. A NULL is classified as 0 there, so it shares the class of a stored 0.
long long CDaoRecordset::CountAndCheckRows(const std::vector<CString>& columns, const CString& classed,
                                           const std::function<std::uint32_t(std::int32_t)>& classOf,
                                           CDaoGroupVisitor& visitor) {
    const std::vector<std::string> names = groupNames(GetDefaultSQL().toUtf8(), columns);
    const auto at = std::find(columns.begin(), columns.end(), classed);
    // With columns {[A], [B]} and classed [B] the index is 1. When classed is missing, the index
    // is columns.size(), outside the group; the callback below refuses that case before the index
    // is used.
    const dao::GroupClasses classes{static_cast<std::size_t>(at - columns.begin()), classOf};
    // The column is checked before the table is opened, so that a wrong one
    // is told as such.
    const CheckRead read = openForCheck([&](const std::string& source,
                                            const std::vector<CDaoFieldExchange::Binding>& bindings) {
        // The names are compared as written, brackets included, so classed must be spelled as in
        // the field exchange and in columns.
        const bool boundLong = std::any_of(bindings.begin(), bindings.end(), [&](const CDaoFieldExchange::Binding& b) {
            return b.column == classed && b.kind == CDaoFieldExchange::Kind::Long;
        });
        if (!boundLong || at == columns.end())
            refuse(DAO_ERR_UNSUPPORTED, "Cannot count the rows of " + source + " by classes of " + classed.toUtf8() +
                                            ": it is not one of the grouped columns bound with DFX_Long");
    });
    auto [check, table] = read.cursor->checkAndCountClassedGroupTable(names, classes);
    refuseUnfit(read.source, read.fx.bindings(), check);
    visitGroups(table, visitor);
    return check.rows;
}

// Visits the first row of each key but returns the count of all rows. By the walk in
// FirstRows.cpp, rows with the keys 7, 7, NULL, NULL, 9 give three visits: the first, the third
// and the fifth row. NULL is a key of its own.
long long CDaoRecordset::CountAndCheckRows(const CString& key, const CString& value, CDaoFirstRowVisitor& visitor) {
    // Filled in by the callback while openForCheck runs, so they are valid by the time the cursor
    // is asked for the rows.
    std::size_t keyColumn = 0, valueColumn = 0;
    // The columns are checked before the table is opened, so that a wrong
    // one is told as such.
    const CheckRead read = openForCheck([&](const std::string& source,
                                            const std::vector<CDaoFieldExchange::Binding>& bindings) {
        const auto bound = [&](const CString& column, CDaoFieldExchange::Kind kind, const char* how) {
            for (std::size_t i = 0; i < bindings.size(); ++i) {
                // The binding's index can serve as the cursor's column index because layoutFor
                // keeps the binding order.
                if (bindings[i].column == column && bindings[i].kind == kind) return i;
            }
            refuse(DAO_ERR_UNSUPPORTED, "Cannot look up the rows of " + source + " by " + key.toUtf8() + ": " +
                                            column.toUtf8() + " is not a column the set binds with " + how);
        };
        keyColumn = bound(key, CDaoFieldExchange::Kind::Long, "DFX_Long");
        valueColumn = bound(value, CDaoFieldExchange::Kind::Text, "DFX_Text");
    });
    // Rows are handed on only when none is unfit, so that the visitor sees
    // nothing of a table the check refuses.
    const dao::RowCheck check = read.cursor->checkAndVisitFirstRows(
        keyColumn, valueColumn,
        [&](std::optional<std::int32_t> key, dao::RowId row, std::optional<std::string_view> value) {
            // The text is a view, in the walk one into the cursor's current row, so a visitor must
            // copy what it keeps beyond the call.
            visitor.visit(key, row, value);
        });
    refuseUnfit(read.source, read.fx.bindings(), check);
    return check.rows;
}

// Counts without checking: the layout is built with no bindings, so no value is compared with a
// member's type and no unfit row is refused. The filter still applies.
std::vector<CDaoGroup> CDaoRecordset::CountGroups(const std::vector<CString>& columns) {
    const CString sourceText = GetDefaultSQL();
    const std::string source = sourceText.toUtf8();
    CDaoDatabase& database = databaseFor(source);
    const dao::TableLayout layout = layoutFor(sourceText, {});
    const std::vector<std::string> names = groupNames(source, columns);
    std::unique_ptr<dao::Cursor> cursor = dao::DatabaseAccess::connection(database).openCursor(layout);
    return textGroups(cursor->countGroups(names));
}

std::uint64_t CDaoRecordset::moveCount() const { return m_state->moves; }

CDaoDatabase* CDaoRecordset::State::close(CDaoRecordset* set) {
    // Both are read before the fields are reset, as the caller needs them to decide about the
    // commit.
    CDaoDatabase* attached = database;
    const bool committing = wrote;
    // The cursor goes first, so it is released before the set is detached and before the caller
    // commits.
    cursor.reset();
    database = nullptr;
    onRow = false;
    eof = bof = true;
    editing = false;
    wrote = false;
    // The set is null when the database itself is closing; it then drops its sets on its own and
    // must not be called back.
    if (attached != nullptr && set != nullptr) dao::DatabaseAccess::detach(*attached, set);
    return committing ? attached : nullptr;
}

void CDaoRecordset::Close() {
    if (!IsOpen()) return;
    // The set is already closed when the commit runs. If the commit throws, the set stays closed,
    // and calling Close again returns at once without another try.
    if (CDaoDatabase* database = m_state->close(this)) dao::DatabaseAccess::commitForSet(*database);
}

void CDaoRecordset::detachFromDatabase() {
    // The database is closing and commits by itself; it forgets this set too.
    if (m_pDatabase == m_state->database) m_pDatabase = nullptr;
    // Must follow the comparison above, because close() sets the state's database to null.
    m_state->close(nullptr);
}


// The callers set onRow, eof and bof before loading. When a value does not fit and this throws,
// the set therefore stands on that row, and MoveNext can still go past it.
void CDaoRecordset::State::loadMembers() {
    const dao::Cursor& current = *cursor;
    loadValues(bindings, current.row(), nulls, source, [&] { return current.rowId(); });
}

void CDaoRecordset::MoveFirst() {
    requireOpen(*this, "MoveFirst");
    State& st = *m_state;
    // A move drops an edit in progress: what was changed in the members is not written, and Update
    // is refused until the next Edit.
    st.editing = false;
    ++st.moves;
    // With no first row the members keep whatever they held before; only the flags tell that there
    // is no row.
    if (!st.cursor->first()) {
        st.onRow = false;
        st.eof = st.bof = true;
        return;
    }
    st.onRow = true;
    st.eof = st.bof = false;
    st.loadMembers();
}

void CDaoRecordset::MoveNext() {
    requireOpen(*this, "MoveNext");
    State& st = *m_state;
    // In a set of two rows, the first MoveNext reaches row 2, the second sets eof, and a third is
    // refused here. Loops must therefore test IsEOF before moving on.
    if (!st.onRow)
        refuse(DAO_ERR_NO_CURRENT_ROW, "MoveNext in " + st.source + ": no current row (the set is past its last row)");
    st.editing = false;
    ++st.moves;
    if (!st.cursor->next()) {
        st.onRow = false;
        st.eof = true;
        return;
    }
    st.bof = false;
    st.loadMembers();
}

bool CDaoRecordset::FindFirst(const CString& criteria) {
    requireOpen(*this, "FindFirst");
    const State& st = *m_state;
    const std::optional<dao::Criterion> criterion = dao::parseCriterion(criteria);
    if (!criterion)
        refuse(DAO_ERR_UNSUPPORTED, "FindFirst in " + st.source + " with the criteria '" + criteria.toUtf8() +
                                        "': the record-set layer takes criteria of the form "
                                        "\"Column = <integer>\" only");
    return FindFirst(*criterion);
}

// Takes a criterion already parsed, which spares a caller with many lookups the parsing of each
// text. It also works from past the last row, as a hit puts the set back on a row.
bool CDaoRecordset::FindFirst(const dao::Criterion& criterion) {
    requireOpen(*this, "FindFirst");
    State& st = *m_state;
    // The edit ends even when nothing is found, so a later Update needs a new Edit.
    st.editing = false;
    // Not found: the set stays where it was, its members holding that row.
    if (!st.cursor->find(criterion)) return false;
    ++st.moves;
    st.onRow = true;
    st.eof = st.bof = false;
    st.loadMembers();
    return true;
}

// Finds the column by the member's address, so the caller passes a pointer to the very member that
// was bound. The answer is about the stored value as last loaded or written; assigning to the
// member does not change it before Update.
bool CDaoRecordset::IsFieldNull(const void* member) const {
    requireOpen(*this, "IsFieldNull");
    const State& st = *m_state;
    for (std::size_t i = 0; i < st.bindings.size(); ++i) {
        if (st.bindings[i].member != member) continue;
        // Tested after the member was found, so an unbound member is reported as unbound even when
        // there is no row.
        if (!st.onRow) refuse(DAO_ERR_NO_CURRENT_ROW, "IsFieldNull in " + st.source + ": no current row");
        return st.nulls[i] != 0;
    }
    refuse(DAO_ERR_UNSUPPORTED, "IsFieldNull in " + st.source + ": the member is not bound to a column");
}

// Copies the members, so that Update can tell which ones changed. Calling it again takes a new
// copy: changes made since the first call then count as the starting values and are not written.
void CDaoRecordset::Edit() {
    requireOpen(*this, "Edit");
    State& st = *m_state;
    if (!st.onRow) refuse(DAO_ERR_NO_CURRENT_ROW, "Edit in " + st.source + ": no current row");
    for (std::size_t i = 0; i < st.bindings.size(); ++i) {
        const CDaoFieldExchange::Binding& binding = st.bindings[i];
        State::Cached& cached = st.cache[i];
        switch (binding.kind) {
            // The kind recorded by the DFX_ function is what makes each cast valid, as it was
            // stored together with the address of a member of that type.
            case CDaoFieldExchange::Kind::Long: cached.longValue = *static_cast<std::int32_t*>(binding.member); break;
            case CDaoFieldExchange::Kind::Double: cached.doubleValue = *static_cast<double*>(binding.member); break;
            case CDaoFieldExchange::Kind::Text: cached.text = *static_cast<CString*>(binding.member); break;
        }
    }
    st.editing = true;
}

// Writes only the columns whose members differ from the copy made by Edit. With a Long, a Double
// and a Text bound and only the Text changed to "b", columns is {2} and values holds the one text
// "b". A NULL column whose member was not changed is not written and so stays NULL.
void CDaoRecordset::Update() {
    requireOpen(*this, "Update");
    State& st = *m_state;
    if (!st.editing) refuse(DAO_ERR_NO_EDIT, "Update in " + st.source + " without Edit");

    std::vector<std::size_t>& columns = st.changedColumns;
    std::vector<Value>& values = st.changedValues;
    columns.clear();
    std::size_t changed = 0;
    // Hands out the next slot, reusing those of earlier updates. A reused slot still has its old
    // contents, so each case must set the type and the field that goes with it. The reference is
    // good only until the next call, which may grow the vector.
    const auto next = [&]() -> Value& {
        if (values.size() <= changed) values.emplace_back();
        return values[changed++];
    };
    for (std::size_t i = 0; i < st.bindings.size(); ++i) {
        const CDaoFieldExchange::Binding& binding = st.bindings[i];
        const State::Cached& cached = st.cache[i];
        switch (binding.kind) {
            case CDaoFieldExchange::Kind::Long: {
                const std::int32_t member = *static_cast<const std::int32_t*>(binding.member);
                // This continue goes on with the next binding and skips the push_back below, while
                // the break at the end of a case only leaves the switch and reaches it. That keeps
                // columns and values the same length.
                if (member == cached.longValue) continue;
                Value& value = next();
                value.type = Value::Type::Integer;
                value.integer = member;
                break;
            }
            case CDaoFieldExchange::Kind::Double: {
                // Bit for bit, so that an unchanged NaN is unchanged and -0.0
                // differs from 0.0.
                const double member = *static_cast<const double*>(binding.member);
                if (std::memcmp(&member, &cached.doubleValue, sizeof member) == 0) continue;
                // Only a changed NaN gets this far. The refusal comes before the cursor is touched
                // and leaves the set editing, so the caller can correct the member and call Update
                // again.
                if (std::isnan(member))
                    refuse(DAO_ERR_DATA_MISMATCH, "Update of " + st.source + ", row id " +
                                                      std::to_string(st.cursor->rowId()) + ", column " +
                                                      binding.column.toUtf8() +
                                                      ": a NaN cannot be stored (SQLite would store NULL); nothing "
                                                      "was written");
                Value& value = next();
                value.type = Value::Type::Real;
                value.real = member;
                break;
            }
            case CDaoFieldExchange::Kind::Text: {
                const CString& member = *static_cast<const CString*>(binding.member);
                if (member == cached.text) continue;
                Value& value = next();
                value.type = Value::Type::Text;
                assignUtf8(value.bytes, member);
                break;
            }
        }
        columns.push_back(i);
    }
    // Drops slots left from a larger update: after one of three columns, an update of one column
    // cuts the vector from 3 values to 1, so that values[k] goes with columns[k] and nothing is
    // left over.
    values.resize(changed);
    // An Update that changed nothing passes even inside a transaction, as it has nothing to write.
    if (!columns.empty() && st.database != nullptr && st.database->InTransaction())
        refuse(DAO_ERR_UNSUPPORTED, "Update of " + st.source +
                                        " while a transaction of the database is open; commit it or roll it back "
                                        "first (nothing was written)");
    if (!columns.empty()) {
        // A failure leaves the set editing, so that Update may be called again.
        // The set counts as having written even so: a failure can come after
        // the row joined the group (a full group that failed to commit), and
        // closing the set then commits it.
        st.wrote = true;
        try {
            st.cursor->update(columns, values);
        } catch (const CDaoException& error) {
            // The row changed under the set: its members show it as stored,
            // and the edit ends, as nothing of it was written.
            if (error.m_pErrorInfo->m_lErrorCode == DAO_ERR_WRITE_CONFLICT) {
                // Ended before the reload, so that the edit is over even if loading the stored row
                // throws.
                st.editing = false;
                st.loadMembers();
            }
            // The database is told of a busy commit only while it still has writes pending;
            // otherwise the error is just passed on.
            if (error.m_pErrorInfo->m_lErrorCode == DAO_ERR_BUSY && st.database != nullptr &&
                st.database->PendingWriteCount() > 0)
                dao::DatabaseAccess::noteBusyCommit(*st.database);
            throw;
        }
        // Done only after the write succeeded. The values written are an integer, a real or a
        // text, so none of these columns is NULL any more.
        for (std::size_t i : columns) st.nulls[i] = 0;
    }
    st.editing = false;
}

}  // namespace tavrolin
