// The texts the record-set layer takes from callers: filters and criteria of
// the one form "Column = <integer>", bound column names and table sources.
#include <gtest/gtest.h>

#include <limits>

#include "platform/dao/Criteria.h"
#include "tavrolin/String.h"

namespace tavrolin::dao {
namespace {

constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();

TEST(DaoCriteria, TakesColumnEqualsIntegerInEverySpelling) {
    const struct {
        const wchar_t* text;
        Criterion expected;
    } cases[] = {
        // 1. as the system formats them
        {L"UOMSetID = 3", {"UOMSetID", 3}},
        {L"[FieldTypeID] = -1", {"FieldTypeID", -1}},
        {L"[FieldTypeID] = -2147483648", {"FieldTypeID", -2147483648LL}},
        // 2. spacing
        {L"UOMSetID=3", {"UOMSetID", 3}},
        {L"  [UOMSetID]\t=\t 07  ", {"UOMSetID", 7}},
        // 3. the 64-bit ends
        {L"a = 9223372036854775807", {"a", MAX64}},
        {L"a = -9223372036854775808", {"a", MIN64}},
        {L"a = -0", {"a", 0}},
        // 4. bracketed names may hold what a bare name may not; the name goes
        //    to SQL only as a quoted identifier
        {L"[Field \"Type\" ID] = 1", {"Field \"Type\" ID", 1}},
        {L"[Unit\u00e9] = 1", {"Unit\xc3\xa9", 1}},
        {L"_x9 = 1", {"_x9", 1}},
    };
    for (const auto& c : cases) {
        const std::optional<Criterion> parsed = parseCriterion(c.text);
        ASSERT_TRUE(parsed.has_value()) << CString(c.text).toUtf8();
        EXPECT_EQ(*parsed, c.expected) << CString(c.text).toUtf8();
    }
}

TEST(DaoCriteria, RefusesEveryOtherText) {
    const wchar_t* cases[] = {
        // 1. SQL around or in place of the form
        L"UOMSetID = 1 OR 1=1", L"UOMSetID = 1; DROP TABLE x", L"UOMSetID = 1 --", L"UOMSetID = 1 /* */",
        L"Name = 'x'", L"UOMSetID IN (1, 2)", L"UOMSetID = (1)", L"UOMSetID = OtherColumn", L"1 = 1",
        // 2. not a decimal integer within 64 bits
        L"UOMSetID = 1.5", L"UOMSetID = 1e3", L"UOMSetID = 0x10", L"UOMSetID = +1", L"UOMSetID = - 1",
        L"UOMSetID = --1", L"UOMSetID = 9223372036854775808", L"UOMSetID = -9223372036854775809",
        L"UOMSetID = 99999999999999999999", L"UOMSetID = ", L"UOMSetID = \u0661",
        // 3. not one column and one equals sign
        L"", L"= 1", L"UOMSetID == 1", L"UOMSetID <> 1", L"UOMSetID 1", L"[UOMSetID = 1", L"[] = 1",
        L"[a]b] = 1", L"[a\nb] = 1", L"Two words = 1", L"9col = 1", L"\"UOMSetID\" = 1", L"UOMSet\u00e9ID = 1",
        L"UOMSetID\n= 1",
    };
    for (const wchar_t* text : cases) EXPECT_FALSE(parseCriterion(text).has_value()) << CString(text).toUtf8();
}

TEST(DaoCriteria, SourcesAreOneBracketedTable) {
    EXPECT_EQ(parseTableSource(L"[TblFieldData]"), "TblFieldData");
    EXPECT_EQ(parseTableSource(L"[Tbl \"x\"]"), "Tbl \"x\"");
    for (const wchar_t* text : {L"TblFieldData", L"SELECT * FROM TblFieldData", L"[TblFieldData] WHERE 1",
                                L" [TblFieldData]", L"[Tbl]Data]", L"[]", L"[TblFieldData];", L""}) {
        EXPECT_FALSE(parseTableSource(text).has_value()) << CString(text).toUtf8();
    }
    EXPECT_EQ(parseColumnName(L"[UOM]"), "UOM");
    EXPECT_EQ(parseColumnName(L"UOM"), "UOM");
    EXPECT_FALSE(parseColumnName(L"[UOM").has_value());
    EXPECT_FALSE(parseColumnName(L"UOM, StringValue").has_value());
}

}  // namespace
}  // namespace tavrolin::dao
