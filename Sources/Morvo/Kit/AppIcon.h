#pragma once
// The application's identity on the desktop: its id (the menu entry's file name, the icon's name
// in the icon theme and the metadata id, so a dock or taskbar matches a window to its entry) and
// its icon, the mark on a tile of the dark window background.

#include <QIcon>
#include <QImage>

namespace morvo {

inline constexpr const char* applicationId = "app.morvo.Morvo";

// The icon at `size` by `size` pixels, the same at every appearance; the build renders the
// installed icon theme's images with it.
QImage applicationIconImage(int size);

// The icon theme's icon named applicationId where the theme has one (an installed Morvo), else the
// mark rendered at the theme's common sizes.
QIcon applicationIcon();

}  // namespace morvo
