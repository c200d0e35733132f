/*
 * Converts the appearance to and from its stored strings, and to its title. Any value other than
 * dark maps to "light" and "Light".
 */
#include "Morvo/Platform/Appearance.h"

namespace morvo {

std::string_view rawValue(AppAppearance appearance) { return appearance == AppAppearance::dark ? "dark" : "light"; }

std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view raw) {
    if (raw == "dark") return AppAppearance::dark;
    if (raw == "light") return AppAppearance::light;
    return std::nullopt;
}

std::string_view title(AppAppearance appearance) { return appearance == AppAppearance::dark ? "Dark" : "Light"; }

}  // namespace morvo
