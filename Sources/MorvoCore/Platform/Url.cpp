/*
 * Builds and prints URL values: file URLs get their path made absolute where possible and
 * normalised through the path helpers, while other schemes keep their text after the colon as it
 * stands. parse decodes percent escapes in a file path, and absoluteString encodes every byte
 * outside the unreserved set, so a file path survives the round trip.
 */
#include "MorvoCore/Platform/Url.h"

#include "MorvoCore/Platform/Path.h"

namespace morvo {

namespace {

// The bytes absoluteString writes unescaped; '/' is among them so that path separators stay
// readable.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after the '%'; a short or non-hex one, such as "%zz" or a
        // trailing "%4", is copied through literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

Url Url::file(std::string_view p, bool directory) {
    Url url;
    url.scheme = "file";
    try {
        url.path = path::absolute(p);
    } catch (const UnresolvablePathError&) {
        url.path = path::normalize(p);
    }
    url.isDirectory = directory;
    return url;
}

Url Url::parse(std::string_view text) {
    Url url;
    auto colon = text.find(':');
    // Text without a colon is taken as a plain path, so "/tmp/a" becomes a file URL.
    if (colon == std::string_view::npos) return Url::file(text);
    url.scheme = std::string(text.substr(0, colon));
    auto rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        url.host = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (url.scheme == "file") {
        std::string decoded = percentDecode(rest);
        url.isDirectory = decoded.size() > 1 && decoded.back() == '/';
        url.path = path::normalize(decoded);
    } else {
        url.path = std::string(rest);
    }
    return url;
}

std::string Url::lastPathComponent() const { return std::string(path::lastComponent(path)); }

std::string Url::pathExtension() const { return std::string(path::extension(path)); }

Url Url::appending(std::string_view component, bool directory) const {
    Url url = *this;
    url.path = path::normalize(path::join(path, component));
    url.isDirectory = directory;
    return url;
}

Url Url::deletingLastPathComponent() const {
    Url url = *this;
    url.path = std::string(path::parent(path));
    url.isDirectory = true;
    return url;
}

std::string Url::absoluteString() const {
    if (scheme == "file") {
        static const char* hex = "0123456789ABCDEF";
        std::string out = "file://";
        for (unsigned char c : path) {
            if (isUnreserved(c)) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back('%');
                // High nibble, then low: a space, 0x20, becomes "%20".
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            }
        }
        if (isDirectory && path != "/") out.push_back('/');
        return out;
    }
    if (!host.empty()) return scheme + "://" + host + path;
    return scheme + ":" + path;
}

}  // namespace morvo
