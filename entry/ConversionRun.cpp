// The conversion run.
#include "entry/ConversionRun.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "records/FieldDataSet.h"
#include "records/FieldLibrarySet.h"
#include "records/UOMDefaultsSet.h"
#include "tavrolin/MessageBox.h"
#include "tavrolin/RunObserver.h"
#include "units/Conversion.h"
#include "units/UnitCatalogue.h"

namespace tavrolin {

CString refineUomType(const CString& type, UnitBasis basis) {
    const bool amount = type.CompareNoCase(L"Amount") == 0 || type.CompareNoCase(L"AmtAndPct") == 0;
    const bool flow = type.CompareNoCase(L"Flow Rate") == 0;
    if (amount) {
        switch (basis) {
            case BASIS_MASS: return L"Mass";
            case BASIS_MOLE: return L"Mole";
            case BASIS_VOLUME: return L"Volume";
            default: break;
        }
    } else if (flow) {
        switch (basis) {
            case BASIS_MASS: return L"MassFlowRate";
            case BASIS_MOLE: return L"MoleFlowRate";
            case BASIS_VOLUME: return L"VolumeFlowRate";
            default: break;
        }
    }
    return type;
}

bool toStoredInteger(double converted, std::int32_t& stored) {
    if (!std::isfinite(converted)) return false;
    double whole = std::trunc(converted);
    const double nearest = std::round(converted);
    if (nearest != whole && std::fabs(converted - nearest) <= 1e-9 * std::fabs(nearest)) whole = nearest;
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    stored = static_cast<std::int32_t>(whole);
    return true;
}

namespace {

CString number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return CString::fromUtf8(text);
}

CString outOfRangeMessage(const CFieldDataSet& data, bool integer, double converted, const CString& target) {
    const CString stored = integer ? CString(std::to_wstring(data.m_LongValue)) : number(data.m_DoubleValue);
    return CString(MSG_VALUE_OUT_OF_RANGE) + L"  FieldID = " + CString(std::to_wstring(data.m_FieldID)) +
           (integer ? L", LongValue = " : L", DoubleValue = ") + stored + L" \"" + data.m_UOM + L"\" is " +
           number(converted) + L" \"" + target + L"\"";
}

void reportOutOfRange(const CFieldDataSet& data, RowReport& r, double converted, const CString& target) {
    AfxMessageBox(outOfRangeMessage(data, r.integerValue, converted, target), MB_OK, 0);
    r.outcome = RowOutcome::SkippedOutOfRange;
    r.after = converted;
    if (hasRunObserver()) reportRow(r);
}

void report(RowOutcome outcome, const CFieldDataSet& data) {
    if (!hasRunObserver()) return;
    RowReport r;
    r.outcome = outcome;
    r.fieldId = data.m_FieldID;
    r.fieldTypeId = data.m_FieldTypeID;
    r.fromUnit = data.m_UOM;
    reportRow(r);
}

// One row of the walk (the steps after the eligibility test). The row is
// edited only when it is rewritten.
void convertRow(std::uint32_t key, CFieldDataSet& data, CFieldLibrarySet& library, CUOMDefaultsSet& uomSet) {
    if (data.IsFieldNull(&data.m_UOM)) return report(RowOutcome::SkippedNullUnit, data);
    if (data.m_UOM.CompareNoCase(L"Percent") == 0) return report(RowOutcome::SkippedPercent, data);
    const bool doubleNull = data.IsFieldNull(&data.m_DoubleValue);
    const bool longNull = data.IsFieldNull(&data.m_LongValue);
    if (doubleNull && longNull) return report(RowOutcome::SkippedNoValue, data);

    const UnitBasis basis = getUnitBasis(data.m_UOM);

    // A row's field type is searched for whatever its id, -1 included: a row
    // is never converted by the type of another field.
    if (!library.seekFieldType(key, data.m_FieldTypeID) || library.IsEOF())
        return report(RowOutcome::SkippedUnknownFieldType, data);
    const CString& uomBasis = library.m_UOMBasis;
    if (uomBasis.CompareNoCase(L"") == 0) return report(RowOutcome::SkippedEmptyUomType, data);

    const CString type = refineUomType(uomBasis, basis);
    const CString target = uomSet.lookupUnit(type);

    const CString stored = data.m_UOM;
    RowReport r;
    r.fieldId = data.m_FieldID;
    r.fieldTypeId = data.m_FieldTypeID;
    r.uomType = type;
    r.fromUnit = stored;
    r.toUnit = target;

    // The new value is worked out before the row is edited, so that a value
    // that cannot be stored leaves the row untouched.
    double newDouble = 0.0;
    std::int32_t newLong = 0;
    if (!doubleNull) {
        r.before = data.m_DoubleValue;
        newDouble = internalToUser(target, userToInternal(stored, data.m_DoubleValue, 1.0, 1.0), 1.0, 1.0);
        // A finite number that overflows would be lost for good as an infinity.
        if (std::isfinite(data.m_DoubleValue) && !std::isfinite(newDouble))
            return reportOutOfRange(data, r, newDouble, target);
        r.after = newDouble;
    } else {
        r.integerValue = true;
        r.before = data.m_LongValue;
        const double converted =
            internalToUser(target, userToInternal(stored, static_cast<double>(data.m_LongValue), 1.0, 1.0), 1.0, 1.0);
        if (!toStoredInteger(converted, newLong)) return reportOutOfRange(data, r, converted, target);
        r.after = newLong;
    }
    data.Edit();
    if (!doubleNull)
        data.m_DoubleValue = newDouble;
    else
        data.m_LongValue = newLong;
    data.m_UOM = target;
    data.Update();
    if (hasRunObserver()) reportRow(r);
}

}  // namespace

void runConversion(std::uint32_t key, std::int32_t uomSetId) {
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
        while (!data.IsEOF()) {
            convertRow(key, data, library, *uomSet);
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
