#pragma once
// Names, paths and messages reach the views as UTF-8 bytes; this is how they are shown.

#include <QString>

#include <string_view>

namespace morvo {

// Display text of a byte string (names and paths are shown as UTF-8; never turned back).
QString displayText(std::string_view text);

}  // namespace morvo
