#pragma once
// The measures the workspace pages share, named by their role. A page uses these where it follows
// the common look; where it keeps a number of its own (a tighter header, a larger empty-state
// title), the number stays in the page, beside what it sets apart.

#include "Morvo/Platform/Fonts.h"

#include <QFont>

namespace morvo::metrics {

// Space between a page's content and the edges of the section it fills.
inline constexpr int pageMargin = 26;

// Space between a sheet's edges and its header and footer (the review sheet).
inline constexpr int sheetPadding = 25;

// Space inside a card (a summary card, a queue or review card) between its edge and its content.
inline constexpr int cardPadding = 15;
// Corner radius of those cards.
inline constexpr double cardRadius = 12;

// A page's title ("Make room, thoughtfully.") and the line under it.
inline QFont pageTitleFont() { return systemFont(27, QFont::Medium, FontDesign::standard, -0.8); }
inline QFont pageSubtitleFont() { return systemFont(12); }

// The small capitals over a figure or a list ("MEASURED SIZE", "LARGEST FIRST").
inline QFont capsCaptionFont() { return systemFont(8, QFont::DemiBold, FontDesign::standard, 1.1); }

}  // namespace morvo::metrics
