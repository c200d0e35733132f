/*
 * Reads this process's mount table from /proc/self/mountinfo text: lines are split at newlines,
 * fields at single spaces, and one helper undoes the octal escapes. parseMountEntries keeps the
 * root, mount point, type and source of each complete line, and parseMountPoints keeps only the
 * fifth field. isMountRoot trusts the statx mark when the kernel gives one; otherwise it looks the
 * path up in the mount points, read into an optional cache that a caller may pass for a whole
 * walk.
 */
#include "MorvoCore/Platform/MountTable.h"

#include <fstream>
#include <sstream>

namespace morvo {

namespace {

std::string unescapeOctal(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash needs three following bytes, all octal digits, with a value below 256. For
        // "\040" the value goes 0, 4, 32, which is a space. Otherwise the backslash is copied as
        // it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                const char c = field[i + k];
                if (c < '0' || c > '7') octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal && value < 256) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The fields of one line, split at single spaces.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The <= keeps a final empty field, so "a b " gives three fields: "a", "b" and "".
    while (start <= line.size()) {
        std::size_t stop = line.find(' ', start);
        if (stop == std::string_view::npos) stop = line.size();
        fields.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return fields;
}

}  // namespace

std::vector<MountEntry> parseMountEntries(std::string_view mountinfo) {
    // id parent major:minor root mountpoint options [optional fields] - type source superoptions
    std::vector<MountEntry> out;
    std::size_t position = 0;
    while (position < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', position);
        if (end == std::string_view::npos) end = mountinfo.size();
        const std::vector<std::string_view> fields = fieldsOf(mountinfo.substr(position, end - position));
        position = end + 1;
        // Optional fields begin at index 6 and end at the "-" separator; the type and source are
        // the two fields after it.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // A line that lacks the separator, the type or the source, or that has an empty mount
        // point, is skipped.
        if (separator + 2 >= fields.size() || fields[4].empty()) continue;
        out.push_back({unescapeOctal(fields[3]), unescapeOctal(fields[4]), unescapeOctal(fields[separator + 1]),
                       unescapeOctal(fields[separator + 2])});
    }
    return out;
}

std::optional<std::vector<MountEntry>> currentMountEntries() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return parseMountEntries(text.str());
}

std::set<std::string> parseMountPoints(std::string_view mountinfo) {
    std::set<std::string> out;
    std::size_t position = 0;
    while (position < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', position);
        if (end == std::string_view::npos) end = mountinfo.size();
        std::string_view line = mountinfo.substr(position, end - position);
        position = end + 1;
        // id parent major:minor root mountpoint ...: the fifth field.
        std::size_t start = 0;
        // Each pass moves start past one more space. After four passes it points at the fifth
        // field, or it is npos when the line is too short.
        for (int field = 0; field < 4 && start != std::string_view::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string_view::npos) ++start;
        }
        if (start == std::string_view::npos || start >= line.size()) continue;
        std::size_t stop = line.find(' ', start);
        out.insert(
            unescapeOctal(line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start)));
    }
    return out;
}

bool isMountRoot(const FileMetadata& m, const std::string& path, std::optional<std::set<std::string>>* cache) {
    if (m.mountRootKnown) return m.mountRoot;
    std::optional<std::set<std::string>> local;
    if (!cache) cache = &local;
    if (!*cache) {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        *cache = parseMountPoints(text.str());
    }
    return (*cache)->contains(path);
}

}  // namespace morvo
