/*
 * Turns UTF-8 byte strings into QString text for display.
 */
#include "Morvo/Kit/DisplayText.h"

namespace morvo {

QString displayText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace morvo
