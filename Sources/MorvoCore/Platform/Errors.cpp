/*
 * Turns error objects into text. what() caches description() in what_ and falls back to a fixed
 * string, so it never throws. POSIX codes are described with GNU strerror_r. errorDescription
 * prefers description() for MorvoError over what().
 */
#include "MorvoCore/Platform/Errors.h"

#include <cstring>

namespace morvo {

const char* MorvoError::what() const noexcept {
    try {
        what_ = description();
    } catch (...) {
        // description() may throw, for example when allocation fails, and what() is noexcept.
        return "error";
    }
    return what_.c_str();
}

std::string PosixError::description() const {
    char buffer[256];
    // GNU strerror_r returns the message, possibly not in `buffer`.
    const char* text = strerror_r(code_, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

std::string errorDescription(const std::exception& error) {
    // A MorvoError gives its description directly, without going through what_.
    if (auto* ours = dynamic_cast<const MorvoError*>(&error)) return ours->description();
    return error.what();
}

std::string CancellationError::description() const { return "The operation was cancelled."; }

}  // namespace morvo
