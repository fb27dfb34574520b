// The conversion run.
#include "entry/ConversionRun.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "host/HostServices.h"

#include "records/FieldDataSet.h"
#include "records/FieldLibrarySet.h"
#include "records/UOMDefaultsSet.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/RunObserver.h"
#include "units/Conversion.h"
#include "units/RunRules.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {

namespace {

CString number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return CString::fromUtf8(text);
}

CString outOfRangeMessage(const CFieldDataSet& data, bool integer, double converted, const CString& target) {
    const CString stored = integer ? CString(std::to_wstring(data.m_LongValue)) : number(data.m_DoubleValue);
    return CString(std::isnan(converted) ? MSG_VALUE_NOT_A_NUMBER : MSG_VALUE_OUT_OF_RANGE) + L"  FieldID = " + CString(std::to_wstring(data.m_FieldID)) +
           (integer ? L", LongValue = " : L", DoubleValue = ") + stored + L" \"" + data.m_UOM + L"\" is " +
           number(converted) + L" \"" + target + L"\"";
}

// What the report of a row that reached its target unit adds.
struct Change {
    const CString& type;
    const CString& target;
    bool integer;
    double before;
    double after;
    double converted;
    std::int32_t fromRow;
    std::int32_t toRow;
};

// Tells the host's observer, if there is one, what became of the row.
void report(RowOutcome outcome, const CFieldDataSet& data, const CString& fromUnit, const Change* change = nullptr) {
    if (!hasRunObserver()) return;
    // One report reused from row to row (a run is on one thread), so that its
    // strings keep their capacity.
    static RowReport r;
    r.outcome = outcome;
    r.fieldId = data.m_FieldID;
    r.fieldTypeId = data.m_FieldTypeID;
    r.fromUnit.assign(fromUnit);
    r.uomType.clear();
    r.toUnit.clear();
    r.integerValue = false;
    r.before = r.after = r.converted = 0.0;
    r.fromRow = r.toRow = -1;
    if (change) {
        r.uomType.assign(change->type);
        r.toUnit.assign(change->target);
        r.integerValue = change->integer;
        r.before = change->before;
        r.after = change->after;
        r.converted = change->converted;
        r.fromRow = change->fromRow;
        r.toRow = change->toRow;
    }
    reportRow(r);
}

void reportOutOfRange(const CFieldDataSet& data, const Change& change) {
    AfxMessageBox(outOfRangeMessage(data, change.integer, change.after, change.target), MB_OK, 0);
    report(RowOutcome::SkippedOutOfRange, data, data.m_UOM, &change);
}

// What the run keeps from row to row: answers that depend only on their
// question and show nothing, so that rows sharing a unit or a type ask once.
struct RunMemory {
    // The stored unit last met and all the catalogue tells of it, from one
    // lookup that serves the row's tests, its basis and its conversion.
    CString unit;
    UnitLookup lookup;
    UnitBasis basis = BASIS_NONE;
    bool haveUnit = false;
    // The units the UOM set gave for a type, as spelled, with their lookups;
    // a type it lacks is never kept, since each lookup of it shows its message.
    struct Target {
        CString unit;
        UnitLookup lookup;
    };
    std::unordered_map<std::wstring, Target> targets;
    Target missing;    // the last answer for a type the set lacks: the empty unit
    CString fromUnit;  // the stored unit of the row being rewritten

    void know(const CString& stored) {
        if (haveUnit && stored == unit) return;
        unit = stored;
        lookup = findUnit(stored);
        basis = lookup.index < 0 ? BASIS_NONE : UnitCatalogue[lookup.index].basis;
        haveUnit = true;
    }
    const Target& targetOf(CUOMDefaultsSet& uomSet, const CString& type) {
        if (const auto it = targets.find(type); it != targets.end()) return it->second;
        Target found{uomSet.lookupUnit(type), {}};
        found.lookup = findUnit(found.unit);
        if (!found.unit.IsEmpty()) return targets.emplace(type, std::move(found)).first->second;
        missing = std::move(found);
        return missing;
    }
};

// One row of the walk (the steps after the eligibility test). The row is
// edited only when it is rewritten.
void convertRow(std::uint32_t key, CFieldDataSet& data, CFieldLibrarySet& library, CUOMDefaultsSet& uomSet,
                RunMemory& memory) {
    if (data.IsFieldNull(&data.m_UOM)) return report(RowOutcome::SkippedNullUnit, data, data.m_UOM);
    memory.know(data.m_UOM);
    if (memory.lookup.percent) return report(RowOutcome::SkippedPercent, data, data.m_UOM);
    const bool doubleNull = data.IsFieldNull(&data.m_DoubleValue);
    const bool longNull = data.IsFieldNull(&data.m_LongValue);
    if (doubleNull && longNull) return report(RowOutcome::SkippedNoValue, data, data.m_UOM);

    const UnitBasis basis = memory.basis;

    // A row's field type is searched for whatever its id, -1 included: a row
    // is never converted by the type of another field.
    if (!library.seekFieldType(key, data.m_FieldTypeID) || library.IsEOF())
        return report(RowOutcome::SkippedUnknownFieldType, data, data.m_UOM);
    const CString& uomBasis = library.m_UOMBasis;
    if (uomBasis.CompareNoCase(L"") == 0) return report(RowOutcome::SkippedEmptyUomType, data, data.m_UOM);

    const CString& type = refinedType(uomBasis, basis);
    const RunMemory::Target& to = memory.targetOf(uomSet, type);
    const CString& target = to.unit;

    // The new value is worked out from the stored unit before the row is
    // edited, so that a value that cannot be stored leaves the row untouched.
    const bool integer = doubleNull;
    const double before = integer ? static_cast<double>(data.m_LongValue) : data.m_DoubleValue;
    const double converted =
        internalToUser(to.lookup, target, userToInternal(memory.lookup, data.m_UOM, before, 1.0, 1.0), 1.0, 1.0);
    Change change{type, target, integer, before, converted, converted, memory.lookup.index, to.lookup.index};
    std::int32_t newLong = 0;
    if (integer) {
        if (!toStoredInteger(converted, newLong)) return reportOutOfRange(data, change);
        change.after = newLong;
    } else if (std::isnan(converted) || (std::isfinite(before) && !std::isfinite(converted))) {
        // A finite number that overflows would be lost for good as an
        // infinity, and no number can be stored as NaN.
        return reportOutOfRange(data, change);
    }

    data.Edit();
    if (integer)
        data.m_LongValue = newLong;
    else
        data.m_DoubleValue = converted;
    if (!hasRunObserver()) {
        data.m_UOM.assign(target);
        data.Update();
        return;
    }
    CString& fromUnit = memory.fromUnit;
    fromUnit.assign(data.m_UOM);
    data.m_UOM.assign(target);
    data.Update();
    report(RowOutcome::Rewritten, data, fromUnit, &change);
}

// Holds the project's run lock for the run; released when the run ends,
// also by an exception. What the run wrote is committed as its sets close.
class RunLock {
public:
    explicit RunLock(CDaoDatabase* database) {
        if (database == nullptr || !database->IsOpen()) return;
        // The project is the one whose stored values the run rewrites,
        // whatever the host opened the database with.
        database->LockForRun(FIELD_DATA_TABLE);
        m_database = database;
    }
    ~RunLock() {
        if (m_database != nullptr) m_database->UnlockRun();
    }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    CDaoDatabase* m_database = nullptr;
};

}  // namespace

void runConversion(std::uint32_t key, std::int32_t uomSetId) {
    RunLock lock(findProjectDatabase(key));
    CFieldDataSet data(nullptr);
    if (!data.openForKey(key)) return;
    if (data.IsEOF()) {
        data.closeIfOpen();
        return;
    }
    CFieldLibrarySet library(nullptr);
    try {
        if (!library.findFieldType(key, -1)) {
            data.closeIfOpen();
            return;
        }
        if (library.IsEOF()) {
            library.closeIfOpen();
            data.closeIfOpen();
            return;
        }
        CUOMDefaultsSet* uomSet = getUOMSet(uomSetId);
        RunMemory memory;
        while (!data.IsEOF()) {
            convertRow(key, data, library, *uomSet, memory);
            data.MoveNext();
        }
    } catch (...) {
        // Close both sets before the error reaches the host; closing commits
        // what was written. A failure while closing must not hide the error
        // that ended the run.
        try {
            data.closeIfOpen();
        } catch (...) {
        }
        try {
            library.closeIfOpen();
        } catch (...) {
        }
        throw;
    }
    data.closeIfOpen();
    library.closeIfOpen();
}

}  // namespace tavrolin
