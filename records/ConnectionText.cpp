#include "records/ConnectionText.h"

#include <cctype>
#include <regex>

namespace {
constexpr const char* kHidden = "***";

// The password of "scheme://user:password@...", taken as far as the last '@' so that a
// password with an '@' (or '/') that should have been percent-encoded is still hidden whole.
bool UriPassword(const std::string& s, std::size_t& begin, std::size_t& end) {
    const std::size_t scheme = s.find("://");
    if (scheme == std::string::npos) return false;
    const std::size_t at = s.rfind('@');
    if (at == std::string::npos || at < scheme + 3) return false;
    const std::size_t colon = s.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return false;
    begin = colon + 1;
    end = at;
    return true;
}

// password=VALUE in a URI's query ("&"-separated) or a key=value string (quoted or bare).
const std::regex& PasswordParameter() {
    static const std::regex re(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'|[^&\s]*))",
                               std::regex::icase);
    return re;
}

std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

std::string RedactConnection(const std::string& connection) {
    std::string s = connection;
    std::size_t begin = 0, end = 0;
    if (UriPassword(s, begin, end)) s.replace(begin, end - begin, kHidden);
    return std::regex_replace(s, PasswordParameter(), std::string("$1") + kHidden);
}

std::vector<std::string> ConnectionSecrets(const std::string& connection) {
    std::vector<std::string> secrets;
    auto add = [&secrets](const std::string& secret) {
        if (secret.empty()) return;
        secrets.push_back(secret);
        const std::string decoded = PercentDecoded(secret);
        if (decoded != secret) secrets.push_back(decoded);
        // A quoted value of a key=value string is used without its quotes.
        if (secret.size() >= 2 && secret.front() == '\'' && secret.back() == '\'')
            secrets.push_back(secret.substr(1, secret.size() - 2));
    };
    std::size_t begin = 0, end = 0;
    if (UriPassword(connection, begin, end)) add(connection.substr(begin, end - begin));
    for (std::sregex_iterator it(connection.begin(), connection.end(), PasswordParameter()), last;
         it != last; ++it)
        add((*it)[2].str());
    return secrets;
}

std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3))
            text.replace(at, secret.size(), kHidden);
    }
    return text;
}
