#pragma once
// The refreshes of a view that lives on while hidden (a section not shown): a change that arrives
// while the view is hidden marks its refresh, and the marked refreshes run once, in the order they
// were made, when the view is shown again. While the view is shown, or was never hidden on purpose
// (a view on its own, not yet in a window), a refresh runs at once.

#include <QObject>

#include <functional>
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isParked() const;
    void runPending();

    QWidget* view_;
    std::vector<std::function<void()>> refreshes_;
    std::vector<bool> pending_;
    std::vector<unsigned> gathered_;
};

}  // namespace morvo
