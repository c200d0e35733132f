/*
 * Implements the record types' logic: TrashPolicy clamps its settings, TrashMetadata renders its
 * lstat fields as one colon-joined decimal signature, and rawValue names each item status.
 * signature reserves space and delegates to appendSignature, which formats into a stack buffer and
 * appends once.
 */
#include "MorvoCore/TrashRecords.h"

#include <charconv>
#include <cmath>

namespace morvo {

TrashPolicy::TrashPolicy(std::vector<Url> allowedRoots, std::int64_t maxItems, double previewLifetime,
                         Url homeDirectory)
    : allowedRoots_(std::move(allowedRoots)),
      maxItems_(maxItems < 1 ? 1 : maxItems),
      previewLifetime_(std::isnan(previewLifetime) || previewLifetime < 1.0 ? 1.0 : previewLifetime),
      homeDirectory_(std::move(homeDirectory)) {}

std::string TrashMetadata::signature() const {
    std::string out;
    out.reserve(96);
    appendSignature(out);
    return out;
}

void TrashMetadata::appendSignature(std::string& out) const {
    char text[24 * 12];  // twelve fields of at most 20 digits and a sign, with their separators
    char* end = text;
    bool first = true;
    auto add = [&](auto value) {
        // A separator goes before every field but the first, giving "device:inode:...:blocks".
        if (!first) *end++ = ':';
        first = false;
        end = std::to_chars(end, text + sizeof text, value).ptr;
    };
    add(device);
    add(inode);
    add(static_cast<unsigned>(mode));
    add(size);
    add(links);
    add(modifiedSeconds);
    add(modifiedNanos);
    add(changedSeconds);
    add(changedNanos);
    add(bornSeconds);
    add(bornNanos);
    add(blocks);
    out.append(text, end);
}

std::string_view rawValue(TrashItemStatus status) {
    switch (status) {
    case TrashItemStatus::moved:
        return "moved";
    case TrashItemStatus::failed:
        return "failed";
    case TrashItemStatus::skipped:
        return "skipped";
    }
    // Reached only by a value outside the three enumerators, which falls back to "skipped".
    return "skipped";
}

}  // namespace morvo
