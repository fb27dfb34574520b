// Recognising connection URIs and removing their passwords before any name is
// shown.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/dao/postgres/PostgresEngine.h"

namespace tavrolin::dao::postgres {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::size_t schemeLength(std::string_view name) {
    if (startsWithNoCase(name, "postgresql://")) return 13;
    if (startsWithNoCase(name, "postgres://")) return 11;
    return 0;
}

// The query without its password parameters ("password=..."), which libpq
// takes as well as the user info.
std::string withoutPasswordParameter(std::string_view query) {
    std::string out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view part = query.substr(start, end - start);
        const std::size_t eq = part.find('=');
        // libpq decodes %XX in parameter names too.
        std::string key;
        const std::string_view raw = part.substr(0, eq);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '%' && i + 2 < raw.size() + 0 && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                c = static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            }
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (key != "password" && !part.empty()) {
            if (!out.empty()) out += '&';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

bool isServerName(const std::string& name) { return schemeLength(name) != 0; }

std::string displayName(const std::string& name) {
    const std::size_t scheme = schemeLength(name);
    if (scheme == 0) return name;
    const std::string_view text(name);
    // The authority runs to the first '/', '?' or '#'; its user info, before
    // its last '@', may carry ":password".
    std::size_t authorityEnd = text.find_first_of("/?#", scheme);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    std::string_view authority = text.substr(scheme, authorityEnd - scheme);
    std::string out(text.substr(0, scheme));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        out += userInfo.substr(0, userInfo.find(':'));
        out += authority.substr(at);
    } else {
        out += authority;
    }
    std::string_view rest = text.substr(authorityEnd);
    const std::size_t fragment = rest.find('#');
    const std::string_view tail = fragment == std::string_view::npos ? std::string_view{} : rest.substr(fragment);
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const std::size_t question = rest.find('?');
    if (question == std::string_view::npos) {
        out += rest;
    } else {
        out += rest.substr(0, question);
        const std::string query = withoutPasswordParameter(rest.substr(question + 1));
        if (!query.empty()) out += "?" + query;
    }
    out += tail;
    return out;
}

}  // namespace tavrolin::dao::postgres
