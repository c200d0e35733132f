#pragma once
// The view of a section of the window.

#include "Morvo/Kit/WhileShown.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace morvo {

// A section's view holds the keyboard focus when the section is shown and draws nothing for it:
// taking or losing the focus (a sheet taking the window's activation, a section shown) repaints
// none of its area. Its controls draw their own focus as before.
//
// A section's view lives on while another section is shown. It follows its state objects
// (follow): their changes refresh it once per turn of the event loop, with what all of them
// changed, and while it is hidden they wait, gathered, until it is shown again.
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
    // Refreshes the view with what `state` changes (see WhileShown::follow).
    template <class State>
    void follow(const State& state) {
        if (!whileShown_) {
            whileShown_ = new WhileShown(this);
            whileShown_->onFollowedChanges([this](unsigned changes) { refreshFollowed(changes); });
        }
        whileShown_->follow(state);
    }

    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}

private:
    // What the followed states changed, as the bits of their flags.
    virtual void refreshFollowed(unsigned) {}

    WhileShown* whileShown_ = nullptr;
};

// A section's view whose state objects say what changed as `Changes` flags: it brings what shows
// the changed values up to date in refresh(Changes).
template <class Changes>
class FollowingSectionView : public SectionView {
public:
    using SectionView::SectionView;

protected:
    virtual void refresh(Changes what) = 0;

private:
    void refreshFollowed(unsigned changes) final { refresh(Changes::fromInt(changes)); }
};

}  // namespace morvo
