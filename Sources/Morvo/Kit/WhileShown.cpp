#include "Morvo/Kit/WhileShown.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace morvo {

WhileShown::WhileShown(QWidget* view) : QObject(view), view_(view) { view_->installEventFilter(this); }

std::function<void()> WhileShown::operator()(std::function<void()> refresh) {
    const std::size_t index = refreshes_.size();
    refreshes_.push_back(std::move(refresh));
    pending_.push_back(false);
    gathered_.push_back(0);
    return [this, index] {
        if (isParked()) pending_[index] = true;
        else refreshes_[index]();
    };
}

std::function<void(unsigned)> WhileShown::gathering(std::function<void(unsigned)> refresh) {
    const std::size_t index = refreshes_.size();
    // Run from the pending list, it hands over what was gathered meanwhile.
    refreshes_.push_back([this, index, refresh] { refresh(std::exchange(gathered_[index], 0u)); });
    pending_.push_back(false);
    gathered_.push_back(0);
    return [this, index](unsigned what) {
        gathered_[index] |= what;
        if (isParked()) pending_[index] = true;
        else refreshes_[index]();
    };
}

void WhileShown::onFollowedChanges(std::function<void(unsigned)> refresh) { followed_ = gathering(std::move(refresh)); }

void WhileShown::heard(unsigned what) {
    heard_ |= what;
    for (const auto& stillToSay : stillToSay_)
        if (stillToSay()) return;
    if (followed_) followed_(std::exchange(heard_, 0u));
}

bool WhileShown::hasPending() const {
    for (bool pending : pending_)
        if (pending) return true;
    return false;
}

bool WhileShown::isParked() const {
    // Hidden by a hide() (as a stack hides the pages it does not show), not merely not yet shown.
    return view_->isHidden() && view_->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void WhileShown::runPending() {
    // A refresh may change state and so mark others: run until none is left.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < refreshes_.size(); ++i) {
            if (!pending_[i]) continue;
            pending_[i] = false;
            refreshes_[i]();
            again = true;
        }
        if (isParked()) return;
        again = again && hasPending();
    }
}

bool WhileShown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Show) runPending();
    return false;
}

}  // namespace morvo
