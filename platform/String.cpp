// Case folding and UTF-8 conversion of the system's wide string.
#include "tavrolin/String.h"

#include <cwctype>

namespace tavrolin {

namespace {

// foldCase itself, inlined where this file folds: an exported function is
// called through the symbol table even from its own library.
inline wchar_t fold(wchar_t c) {
    // ASCII is folded by hand, so its result does not depend on the locale that towupper consults.
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
    if (c < 0x80) return c;
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

}  // namespace

wchar_t foldCase(wchar_t c) { return fold(c); }

CString& CString::MakeUpper() {
    for (wchar_t& c : *this) c = fold(c);
    return *this;
}

// Orders by folded code units, not by a language's collation. When one string is a prefix of the
// other, the shorter comes first: "ab" against L"ABC" gives -1.
int CString::CompareNoCase(std::wstring_view other) const {
    const size_t n = size() < other.size() ? size() : other.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t a = fold((*this)[i]);
        const wchar_t b = fold(other[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (size() == other.size()) return 0;
    return size() < other.size() ? -1 : 1;
}

std::string CString::toUtf8() const {
    std::string out;
    out.reserve(size());
    for (wchar_t wc : *this) {
        const auto c = static_cast<uint32_t>(wc);
        // Undoes the escape of fromUtf8: 0xDCE9 becomes the single byte 0xE9. This test has to
        // precede the three-byte branch, which would otherwise take the same range and write three
        // bytes.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For example, U+20AC splits into 0x2, 0x02 and 0x2C and is written as E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

CString CString::fromUtf8(std::string_view in) {
    CString out;
    out.reserve(in.size());
    size_t i = 0;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        const unsigned char b0 = byte(i);
        size_t len = 0;
        uint32_t cp = 0;
        // The smallest code point that needs this length; C0 80 decodes to 0, below 0x80, and is
        // rejected as overlong.
        uint32_t min = 0;
        if (b0 < 0x80) { len = 1; cp = b0; }
        else if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
        // len stays 0 for a stray continuation byte or a lead byte from 0xF8 up. The length check
        // keeps a sequence cut off at the end from being read past the input.
        bool ok = len != 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char b = byte(i + k);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid
        // UTF-8; keeping them as escaped bytes makes the round trip exact.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(static_cast<wchar_t>(cp));
            i += len;
        } else {
            // A single ASCII byte passes the checks above, so b0 is at least 0x80 here and the
            // unit lands in 0xDC80 to 0xDCFF. Only one byte is consumed, so decoding resumes at
            // the very next one: E2 41 gives 0xDCE2 and then "A".
            out.push_back(static_cast<wchar_t>(0xDC00 + b0));
            i += 1;
        }
    }
    return out;
}

}  // namespace tavrolin
