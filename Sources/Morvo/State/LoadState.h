#pragma once
// The loading half of a state object that fills itself from one background scan at a time (the
// caches-and-logs discovery, the application inventory): whether a result has loaded, whether a
// scan runs, the last scan's error and the status line, all observed, and the running scan's task
// and revision. A new load or a cancel starts a new revision, so that an earlier scan's result
// arrives to nothing.

#include "Morvo/Platform/TaskRunner.h"
#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/StateChanges.h"

#include <QObject>

#include <exception>

namespace morvo {

class LoadState : public QObject {
    Q_OBJECT

public:
    // Observed.
    bool hasLoaded() const { return hasLoaded_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    // Not observed: a view starts the first load only while this is false.
    bool hasStartedInitialLoad() const { return hasStartedInitialLoad_; }

    // The domains changed in this turn of the event loop that `changed` has yet to say.
    StateChanges pendingChanges() const { return changes_.pending(); }

signals:
    // The state's domain, once per turn of the event loop in which any of its values changed.
    void changed(morvo::StateChanges what);

protected:
    // Every change of the state, its own values' and these, is said in `changed` as `domain`.
    LoadState(QObject* parent, StateChange domain);

    void setHasLoaded(bool value);
    void setLoading(bool value);
    void setErrorMessage(const std::optional<std::string>& value);
    void setStatusMessage(const std::optional<std::string>& value);

    // Cancels the running scan, starts a new revision, shows loading and clears both messages;
    // returns the revision the new scan's result must carry to be applied.
    Uuid beginLoad();
    // Cancels the running scan and starts a new revision, so that its result is dropped, and
    // stops showing loading.
    void abandonLoad();
    // A failed scan's error shown as the error message; a cancelled scan shows none.
    void showFailure(const std::exception_ptr& error);

    ChangeBatch changes_{this, [this](StateChanges what) { emit changed(what); }};
    const StateChange domain_;
    TaskHandle loadTask_;
    Uuid revision_ = Uuid::make();

private:
    bool hasLoaded_ = false;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> statusMessage_;
    bool hasStartedInitialLoad_ = false;
};

}  // namespace morvo
