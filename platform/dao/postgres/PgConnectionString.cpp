// Recognising connection URIs and removing their passwords before any name is
// shown.
//
// A URI is the engine's when its scheme is postgresql:// or postgres://, in
// any letter case; libpq gets the scheme in lower case. Its password is
// removed wherever it may stand: the user info's ":password", read both as
// libpq reads the user info (to its first '@' before any '/') and as RFC 3986
// does (to its last), and every password= parameter of the query. What
// libpq quotes of a URI it cannot read ("invalid percent-encoded token:
// ...") may be the password itself, so every form of it, as written and
// %-decoded, is replaced by "***" in a message.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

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

// %XX decoded where X are hex digits; anything else (a bad token, which
// libpq refuses) kept as it is.
std::string decoded(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The '@' of "scheme://user:pa/ss@host...": a ':' before a '/' before the
// last '@' ahead of the query, with no '@' before that '/'; npos otherwise.
std::size_t slashedUserInfoEnd(std::string_view text, std::size_t scheme) {
    std::size_t queryAt = text.find_first_of("?#", scheme);
    if (queryAt == std::string_view::npos) queryAt = text.size();
    const std::size_t slash = text.find('/', scheme);
    if (slash == std::string_view::npos || slash >= queryAt) return std::string_view::npos;
    const std::size_t at = text.substr(0, queryAt).rfind('@');
    if (at == std::string_view::npos || at < slash) return std::string_view::npos;
    const std::size_t colon = text.find(':', scheme);
    const std::size_t firstAt = text.find('@', scheme);
    return colon < slash && firstAt > slash ? at : std::string_view::npos;
}

// Where the user info of a URI ends (its '@'), or npos. libpq ends it at the
// first '@' before any '/', RFC 3986 at the last '@' before the first '/', '?'
// or '#': the later of the two, so that whatever either reads as a password
// lies inside.
std::size_t userInfoEnd(std::string_view text, std::size_t scheme) {
    std::size_t end = std::string_view::npos;
    const std::size_t slash = text.find('/', scheme);
    if (const std::size_t at = text.find('@', scheme); at != std::string_view::npos && at < slash) end = at;
    std::size_t authorityEnd = text.find_first_of("/?#", scheme);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    const std::size_t last = text.substr(0, authorityEnd).rfind('@');
    if (last != std::string_view::npos && last >= scheme && (end == std::string_view::npos || last > end)) end = last;
    // A password with an unescaped '/' ("user:pa/ss@host") ends the authority
    // for both; the last '@' before the query is taken as the end too, so that
    // such a password is never shown (connecting refuses such a URI).
    if (end == std::string_view::npos) end = slashedUserInfoEnd(text, scheme);
    return end;
}

// The parameters of a query ("a=1&b=2"), each as its raw text.
std::vector<std::string_view> parameters(std::string_view query) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        if (end > start) out.push_back(query.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A password parameter: its name, as libpq decodes it, is "password".
bool isPasswordParameter(std::string_view parameter) {
    std::string key = decoded(parameter.substr(0, parameter.find('=')));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key == "password";
}

// The query of a URI: from the first '?' after its user info.
std::size_t queryStart(std::string_view text, std::size_t scheme) {
    const std::size_t info = userInfoEnd(text, scheme);
    return text.find('?', info == std::string_view::npos ? scheme : info + 1);
}

}  // namespace

bool isConnectionUri(const std::string& name) { return schemeLength(name) != 0; }

bool hasSlashInPassword(const std::string& name) {
    const std::size_t scheme = schemeLength(name);
    return scheme != 0 && slashedUserInfoEnd(name, scheme) != std::string_view::npos;
}

std::string connectionName(const std::string& name) {
    std::string out = name;
    // libpq knows the scheme in lower case only.
    for (std::size_t i = 0; i < schemeLength(name); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

std::string displayName(const std::string& name) {
    const std::size_t scheme = schemeLength(name);
    if (scheme == 0) return name;
    const std::string_view text(name);
    std::string out(text.substr(0, scheme));
    std::size_t rest = scheme;
    // The user info may carry ":password": only the user is shown.
    if (const std::size_t at = userInfoEnd(text, scheme); at != std::string_view::npos) {
        const std::string_view userInfo = text.substr(scheme, at - scheme);
        out += userInfo.substr(0, userInfo.find(':'));
        rest = at;
    }
    const std::size_t question = queryStart(text, scheme);
    if (question == std::string_view::npos) {
        out += text.substr(rest);
        return out;
    }
    out += text.substr(rest, question - rest);
    std::string_view query = text.substr(question + 1);
    std::string_view tail;
    if (const std::size_t fragment = query.find('#'); fragment != std::string_view::npos) {
        tail = query.substr(fragment);
        query = query.substr(0, fragment);
    }
    std::string kept;
    for (std::string_view parameter : parameters(query)) {
        if (isPasswordParameter(parameter)) continue;
        if (!kept.empty()) kept += '&';
        kept += parameter;
    }
    if (!kept.empty()) out += "?" + kept;
    out += tail;
    return out;
}

std::vector<std::string> passwordsOf(const std::string& name) {
    std::vector<std::string> secrets;
    const std::size_t scheme = schemeLength(name);
    if (scheme == 0) return secrets;
    const std::string_view text(name);
    const auto add = [&](std::string_view raw) {
        for (std::string secret : {std::string(raw), decoded(raw)}) {
            if (!secret.empty()) secrets.push_back(std::move(secret));
        }
    };
    // The password as libpq reads it (up to the first '@') and as RFC 3986
    // does (up to the last).
    const std::size_t colon = text.find(':', scheme);
    if (const std::size_t at = userInfoEnd(text, scheme); at != std::string_view::npos && colon < at) {
        add(text.substr(colon + 1, at - colon - 1));
        if (const std::size_t first = text.find('@', colon); first < at) add(text.substr(colon + 1, first - colon - 1));
    }
    if (const std::size_t question = queryStart(text, scheme); question != std::string_view::npos) {
        for (std::string_view parameter : parameters(text.substr(question + 1))) {
            if (const std::size_t eq = parameter.find('='); eq != std::string_view::npos && isPasswordParameter(parameter))
                add(parameter.substr(eq + 1));
        }
    }
    // The longest first, so that a password inside another is not left half shown.
    std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

std::string hidePasswords(std::string text, const std::string& name) {
    const std::string shown = displayName(name);
    if (shown != name) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + shown.size()))
            text.replace(at, name.size(), shown);
    }
    // What libpq quotes of a URI it cannot read ("invalid percent-encoded
    // token: ...") may be the password itself, in any of its forms.
    for (const std::string& secret : passwordsOf(name)) {
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

}  // namespace tavrolin::dao::postgres
