// The wide string used for all of the system's text: unit names, UOM types,
// messages and table text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrolin {

// CString is a std::wstring with the few operations the system needs on top:
// upper-casing, comparison without regard to letter case, and conversion from
// and to UTF-8 for the engines and the terminal.
//
// Case folding is done by one function (foldCase) for every caller, so an index
// built with MakeUpper and a lookup that upper-cases its key can never disagree.
class CString : public std::wstring {
public:
    using std::wstring::wstring;
    CString() = default;
    CString(const std::wstring& s) : std::wstring(s) {}
    CString(std::wstring&& s) : std::wstring(std::move(s)) {}

    bool IsEmpty() const { return empty(); }
    int GetLength() const { return static_cast<int>(size()); }

    // Upper-cases the string in place (ASCII letters and, through the C
    // library's towupper, the other letters of the current locale).
    CString& MakeUpper();

    // <0, 0, >0 as the two strings compare after both are upper-cased.
    int CompareNoCase(std::wstring_view other) const;

    // The string as UTF-8. Code points U+DC80..U+DCFF stand for single bytes
    // that were not valid UTF-8 when read (see fromUtf8) and are written back as
    // those bytes, so text read from a database comes back byte for byte.
    std::string toUtf8() const;

    // Decodes UTF-8; every byte that does not start a valid sequence becomes
    // U+DC00 + byte, so no input is ever lost or rejected.
    static CString fromUtf8(std::string_view bytes);
};

wchar_t foldCase(wchar_t c);

}  // namespace tavrolin
