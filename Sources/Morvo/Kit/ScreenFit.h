#pragma once
// A window that stands over another (a sheet, an alert) sized and placed within the free area of
// the screen it shows on, its frame included.

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace morvo {

// The frame the window system draws around `window`: its own once it has one, else that of the
// window it stands over (a window manager frames both alike), else none.
QMargins windowFrame(const QWidget* window);

// The screen `window` shows on: that of the window it stands over, else its own.
QScreen* screenOf(const QWidget* window);

// The largest size `window` can take with its frame inside its screen's free area.
QSize roomOnScreen(const QWidget* window);

// `frame` moved (not resized) so that as much of it as can lies inside `area`: its top-left corner
// inside whatever happens, so that a title bar stays in reach.
QRect movedInside(QRect frame, const QRect& area);

// Moves `window` (shown or about to be) to where it stands over the window it belongs to, centred
// on it as a dialog is, its frame inside its screen's free area.
void placeOverParent(QWidget* window);

}  // namespace morvo
