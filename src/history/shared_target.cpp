#include "history/shared_target.h"

#include "app/numbers.h"

#include <algorithm>
#include <cctype>

namespace kv::history {

namespace {

struct Span {
    std::size_t at, size;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the URI's userinfo password is: "scheme://user:PASSWORD@host".
std::vector<Span> UriPasswords(std::string_view s) {
    std::vector<Span> out;
    for (std::size_t from = 0;;) {
        const std::size_t scheme = s.find("://", from);
        if (scheme == std::string_view::npos)
            return out;
        const std::size_t start = scheme + 3;
        std::size_t end = start;
        while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#' &&
               !IsBlank(s[end]))
            ++end;
        const std::string_view authority = s.substr(start, end - start);
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::size_t colon = authority.substr(0, at).find(':');
            if (colon != std::string_view::npos)
                out.push_back({start + colon + 1, at - colon - 1});
        }
        from = end;
    }
}

// Where "password = VALUE" values are: a keyword of the key=value form or a URI query
// parameter. A quoted value ends at its closing quote (backslash escapes), a plain one at
// the next blank.
std::vector<Span> KeywordPasswords(std::string_view s) {
    std::vector<Span> out;
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::string_view kKey = "password";
    for (std::size_t from = 0;;) {
        const std::size_t key = lower.find(kKey, from);
        if (key == std::string::npos)
            return out;
        std::size_t i = key + kKey.size();
        from = i;
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i >= s.size() || s[i] != '=')
            continue;
        ++i;
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        const std::size_t start = i;
        if (i < s.size() && s[i] == '\'') {
            ++i;
            while (i < s.size() && s[i] != '\'')
                i += s[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, s.size());
        } else {
            while (i < s.size() && !IsBlank(s[i]))
                ++i;
        }
        if (i > start)
            out.push_back({start, i - start});
        from = i;
    }
}

std::vector<Span> Passwords(std::string_view s) {
    std::vector<Span> spans = UriPasswords(s);
    for (const Span &k : KeywordPasswords(s))
        spans.push_back(k);
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.at < b.at; });
    return spans;
}

std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Unquoted(std::string_view s) {
    if (s.size() < 2 || s.front() != '\'')
        return std::string(s);
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

void ReplaceAll(std::string &text, const std::string &what, std::string_view with) {
    if (what.empty())
        return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

std::string MaskPassword(std::string_view conninfo) {
    std::string out;
    std::size_t from = 0;
    for (const Span &p : Passwords(conninfo)) {
        if (p.at < from)
            continue; // inside a span masked already
        out += conninfo.substr(from, p.at - from);
        out += kMasked;
        from = p.at + p.size;
    }
    out += conninfo.substr(from);
    return out;
}

std::vector<std::string> PasswordsIn(std::string_view conninfo) {
    std::vector<std::string> out;
    for (const Span &p : Passwords(conninfo)) {
        const std::string raw(conninfo.substr(p.at, p.size));
        for (std::string v : {raw, PercentDecoded(raw), Unquoted(raw)})
            if (!v.empty() && std::find(out.begin(), out.end(), v) == out.end())
                out.push_back(std::move(v));
    }
    // The longest first, so that a password holding another is replaced whole.
    std::sort(out.begin(), out.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    return out;
}

std::string Scrub(std::string text, std::string_view conninfo) {
    if (!conninfo.empty())
        ReplaceAll(text, std::string(conninfo), MaskPassword(conninfo));
    for (const std::string &p : PasswordsIn(conninfo))
        ReplaceAll(text, p, kMasked);
    return text;
}

} // namespace kv::history
