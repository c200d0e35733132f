#pragma once
// The view of a section of the window.

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace morvo {

// A section's view holds the keyboard focus when the section is shown and draws nothing for it:
// taking or losing the focus (a sheet taking the window's activation, a section shown) repaints
// none of its area. Its controls draw their own focus as before.
class SectionView : public QWidget {
public:
    using QWidget::QWidget;

    // Puts the view back as a newly made one is: its scroll areas at their start, and a view that
    // keeps something of its own (a disclosure, a hovered tile) puts that at rest too. What the
    // state objects hold is left alone.
    virtual void reset() {
        for (auto* area : findChildren<QAbstractScrollArea*>()) {
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                bar->setValue(bar->minimum());
        }
    }

protected:
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
};

}  // namespace morvo
