#pragma once
// The refreshes of a view that lives on while hidden (a section not shown): a change that arrives
// while the view is hidden marks its refresh, and the marked refreshes run once, in the order they
// were made, when the view is shown again. While the view is shown, or was never hidden on purpose
// (a view on its own, not yet in a window), a refresh runs at once.
//
// A view that follows state objects (follow) has one refresh for all of them, told the union of
// what they changed, and run once per turn of the event loop in which any of them changed.

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace morvo {

class WhileShown : public QObject {
    Q_OBJECT

public:
    // Lives as long as `view`.
    explicit WhileShown(QWidget* view);

    // A slot that runs `refresh` now, or when the view is next shown if it is hidden now.
    std::function<void()> operator()(std::function<void()> refresh);

    // The same for a refresh told what changed, as a set of flags: while the view is hidden the
    // flags of every change are gathered, and the refresh runs once with all of them.
    std::function<void(unsigned)> gathering(std::function<void(unsigned)> refresh);
    // The same for a QFlags type, as a slot for a signal that carries one.
    template <class Flags>
    std::function<void(Flags)> gathering(std::function<void(Flags)> refresh) {
        auto gathered = gathering(std::function<void(unsigned)>(
            [refresh = std::move(refresh)](unsigned what) { refresh(Flags::fromInt(what)); }));
        return [gathered = std::move(gathered)](Flags what) { gathered(what.toInt()); };
    }

    // Whether a refresh waits for the view to be shown.
    bool hasPending() const;

    // Follows a state object that says what changed in a `changed(Flags)` signal, once per turn of
    // the event loop, and what it has yet to say in this turn in `pendingChanges()`. What any
    // followed state says goes to the one refresh given to onFollowedChanges, gathered as by
    // `gathering`; a state heard while another followed state has yet to say its changes waits for
    // that one, so the refresh runs once per turn with all of them.
    template <class State>
    void follow(const State& state) {
        using Flags = decltype(state.pendingChanges());
        connect(&state, &State::changed, this, [this](Flags what) { heard(what.toInt()); });
        stillToSay_.push_back(
            [followed = QPointer<const State>(&state)] { return followed && followed->pendingChanges(); });
    }
    // The refresh of the states followed, told what they changed.
    void onFollowedChanges(std::function<void(unsigned)> refresh);
    template <class Flags>
    void onFollowedChanges(std::function<void(Flags)> refresh) {
        onFollowedChanges(std::function<void(unsigned)>(
            [refresh = std::move(refresh)](unsigned what) { refresh(Flags::fromInt(what)); }));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isParked() const;
    void runPending();
    void heard(unsigned what);

    QWidget* view_;
    std::vector<std::function<void()>> refreshes_;
    std::vector<bool> pending_;
    std::vector<unsigned> gathered_;
    // Whether each followed state has changes it has yet to say in this turn.
    std::vector<std::function<bool()>> stillToSay_;
    unsigned heard_ = 0;
    std::function<void(unsigned)> followed_;
};

}  // namespace morvo
