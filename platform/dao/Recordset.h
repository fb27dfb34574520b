// Record sets: one class per table, bound column by column, opened on a
// database that the host hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao/Criteria.h"
#include "tavrolin/Database.h"
#include "tavrolin/String.h"

namespace tavrolin {

namespace dao {
class Cursor;        // an engine's walk over the rows of one table (internal)
struct TableLayout;  // what a cursor walks (internal)
}

constexpr int dbOpenTable = 1;
constexpr int dbOpenDynaset = 2;
constexpr int dbOpenSnapshot = 4;
constexpr int AFX_DAO_USE_DEFAULT_TYPE = -1;
constexpr unsigned AFX_DAO_ENABLE_FIELD_CACHE = 1;

// Passed to DoFieldExchange. The DFX_ functions record one binding each; the
// record set then moves values between the engine and the bound members.
class CDaoFieldExchange {
public:
    enum FieldType : unsigned { none = 0, outputColumn = 1, param = 2 };
    enum class Kind { Long, Double, Text };

    struct Binding {
        CString column;  // as bound, e.g. "[UOM]"
        Kind kind;
        void* member;    // std::int32_t*, double* or CString*
        unsigned options;
    };

    void SetFieldType(unsigned type) { m_fieldType = type; }
    unsigned fieldType() const { return m_fieldType; }
    void add(Binding binding) { m_bindings.push_back(std::move(binding)); }
    const std::vector<Binding>& bindings() const { return m_bindings; }

private:
    unsigned m_fieldType = none;
    std::vector<Binding> m_bindings;
};

// Bind one column, by its bracketed name, to one member.
void DFX_Long(CDaoFieldExchange* fx, const wchar_t* column, std::int32_t& value,
              unsigned options = AFX_DAO_ENABLE_FIELD_CACHE);
void DFX_Double(CDaoFieldExchange* fx, const wchar_t* column, double& value,
                unsigned options = AFX_DAO_ENABLE_FIELD_CACHE);
void DFX_Text(CDaoFieldExchange* fx, const wchar_t* column, CString& value, int preAllocSize = 255,
              unsigned options = AFX_DAO_ENABLE_FIELD_CACHE);

// One group of CDaoRecordset::CountGroups: the grouped columns' values in text
// form (NULL as nullopt) and how many rows hold them.
struct CDaoGroup {
    std::vector<std::optional<CString>> values;
    long long count;
};

// Receives the groups of CDaoRecordset::CountAndCheckRows one by one: the
// grouped columns' values in UTF-8 text form (NULL as nullopt), valid during
// the call only, and how many rows hold them.
class CDaoGroupVisitor {
public:
    virtual ~CDaoGroupVisitor() = default;
    virtual void visit(const std::vector<std::optional<std::string_view>>& values, long long count) = 0;
};

// Receives the rows of CDaoRecordset::CountAndCheckRows(key, value, visitor)
// one by one.
class CDaoFirstRowVisitor {
public:
    virtual ~CDaoFirstRowVisitor() = default;
    // The first row, by its row id, that holds `key` (NULL as nullopt) in the
    // key column, and its value of the other column in UTF-8 text form as a
    // DFX_Text member reads it (NULL as nullopt; valid during the call only).
    virtual void visit(std::optional<std::int32_t> key, std::int64_t row, std::optional<std::string_view> value) = 0;
};

// A set over one table (named by GetDefaultSQL as "[Table]"), optionally
// restricted by m_strFilter. Every row of the table is seen in its stored
// order; Edit and Update rewrite the current row in place.
//
// The layer takes filters and search criteria of the one form
// "Column = <integer>" (the column optionally in brackets); the integer is bound,
// never spliced into SQL. Anything else is refused with DAO_ERR_UNSUPPORTED.
//
// Every failure throws a CDaoException by value.
class CDaoRecordset {
public:
    explicit CDaoRecordset(CDaoDatabase* database = nullptr);
    virtual ~CDaoRecordset();
    CDaoRecordset(const CDaoRecordset&) = delete;
    CDaoRecordset& operator=(const CDaoRecordset&) = delete;

    virtual CString GetDefaultSQL();
    virtual void DoFieldExchange(CDaoFieldExchange* fx);

    // Opens the set on m_pDatabase. Afterwards it stands on its first row, with
    // the bound members holding it, or is at both EOF and BOF without rows.
    // `type` AFX_DAO_USE_DEFAULT_TYPE takes m_nDefaultType; `sql` null takes
    // GetDefaultSQL().
    virtual void Open(int type = AFX_DAO_USE_DEFAULT_TYPE, const wchar_t* sql = nullptr,
                      int options = 0);
    // Closes the set (committing what it wrote); it may be opened again.
    virtual void Close();

    bool IsOpen() const;
    bool IsEOF() const;
    bool IsBOF() const;
    void MoveFirst();
    void MoveNext();
    // Searches from the first row for the first row that meets `criteria`;
    // true when found, and then the set stands on it. False when none does,
    // and then the set stays where it was.
    bool FindFirst(const CString& criteria);
    // The same search, for the criterion "criterion.column = criterion.value"
    // given as such, so that no text is built or parsed per search. A search
    // costs the same with or without an index on the column.
    bool FindFirst(const dao::Criterion& criterion);
    // Whether the current row's column bound to `member` is NULL.
    bool IsFieldNull(const void* member) const;
    // Begins changing the current row; Update writes the members changed since
    // then to that row, in one statement, and marks them not NULL.
    void Edit();
    void Update();

    // On a closed set, with m_pDatabase, GetDefaultSQL and m_strFilter as Open
    // would take them: counts the rows the set would walk and checks every
    // stored value against its binding, in one engine query. Throws the
    // DAO_ERR_DATA_MISMATCH that a walk would throw at the first unfit value
    // in set order; a missing table or column fails as Open would.
    long long CountAndCheckRows();
    // CountAndCheckRows, and then, as CountGroups(columns) would, the rows
    // grouped into `groups`, from one read of the table where the engine can.
    long long CountAndCheckRows(const std::vector<CString>& columns, std::vector<CDaoGroup>& groups);
    // CountAndCheckRows(columns, groups), with each group handed to `visitor`
    // instead, in no particular order. For callers that need neither SQL's
    // order nor every value decoded.
    long long CountAndCheckRows(const std::vector<CString>& columns, CDaoGroupVisitor& visitor);
    // CountAndCheckRows(columns, visitor) with the rows of each value of
    // `classed`, one of `columns` and a column the set binds with DFX_Long,
    // counted under classOf(value), the value as the member reads it (0 for
    // NULL); the visitor gets the class as decimal text in that column's
    // place, groups in the order first met where the engine can. So that a
    // column of many values (ids, say) known to fall into few classes makes
    // few groups.
    long long CountAndCheckRows(const std::vector<CString>& columns, const CString& classed,
                                const std::function<std::uint32_t(std::int32_t)>& classOf, CDaoGroupVisitor& visitor);
    // CountAndCheckRows(), and then, for each distinct value of the column
    // bound by DFX_Long as `key`, the first row in set order holding it and
    // that row's value of the column bound by DFX_Text as `value`, handed to
    // `visitor` in no particular order; from one read of the table where the
    // engine can. For a table the caller reads only to look rows up by key.
    long long CountAndCheckRows(const CString& key, const CString& value, CDaoFirstRowVisitor& visitor);
    // Counts the rows of the set's table (with m_strFilter) grouped by the
    // given bracketed columns, in one engine query; on a closed set, with
    // m_pDatabase as Open would take it.
    std::vector<CDaoGroup> CountGroups(const std::vector<CString>& columns);

    // Whole rows, inside the database's transaction (CDaoDatabase::BeginTrans;
    // outside one they fail with DAO_ERR_UNSUPPORTED), on a closed set, with
    // m_pDatabase, GetDefaultSQL, the bindings and m_strFilter as Open would
    // take them.
    //
    // Reads every row the set would walk, as the transaction sees it (its own
    // writes included), in stored order: each in turn is moved into the bound
    // members as a walk moves it (a value its binding cannot hold is refused
    // with DAO_ERR_DATA_MISMATCH), and `each` is called.
    void ReadRows(const std::function<void()>& each);
    // Adds one row holding the bound members' values (none of them NULL);
    // the table's other columns get NULL or their defaults.
    void AddRow();
    // Removes every row the set would walk; how many it removed.
    long long DeleteRows();

    // Changes whenever the set moves (Open, MoveFirst, MoveNext, a FindFirst
    // that finds): a caller that remembers where it stood can tell whether
    // the set has moved since.
    std::uint64_t moveCount() const;

    // Called by the database when it is closed under an open set.
    void detachFromDatabase();

    CDaoDatabase* m_pDatabase = nullptr;
    int m_nFields = 0;
    int m_nDefaultType = dbOpenDynaset;
    CString m_strFilter;

private:
    struct State;
    // What Open would open, from the set's source, bindings and filter.
    dao::TableLayout layoutFor(const CString& source, const std::vector<CDaoFieldExchange::Binding>& bindings);
    CDaoDatabase& databaseFor(const std::string& source);
    // The set's table, bindings and layout, and its database's connection
    // inside the transaction that a whole-row `operation` needs.
    struct WholeRows;
    WholeRows wholeRows(const std::string& operation);
    // A cursor for a set-based check: the set's table with its bindings and
    // filter, as Open would read them; `beforeOpen`, when given, is shown
    // the set's source and bindings before the cursor opens.
    struct CheckRead;
    using BindingsCheck =
        std::function<void(const std::string& source, const std::vector<CDaoFieldExchange::Binding>& bindings)>;
    CheckRead openForCheck(const BindingsCheck& beforeOpen = nullptr);

    std::unique_ptr<State> m_state;
};

}  // namespace tavrolin
