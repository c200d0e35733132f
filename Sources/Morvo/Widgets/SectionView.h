#pragma once
// The view of a section of the window.

#include <QWidget>

namespace morvo {

// A section's view holds the keyboard focus when the section is shown and draws nothing for it:
// taking or losing the focus (a sheet taking the window's activation, a section shown) repaints
// none of its area. Its controls draw their own focus as before.
class SectionView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
};

}  // namespace morvo
