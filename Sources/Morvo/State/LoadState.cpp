/*
 * Holds the shared loading bookkeeping: each setter marks the subclass's one domain through
 * assignObserved. beginLoad and abandonLoad replace revision_, so a subclass's completion can
 * recognise and drop results from scans that are no longer current.
 */
#include "Morvo/State/LoadState.h"

#include "Morvo/State/ObservedProperty.h"
#include "Morvo/State/StateLog.h"

namespace morvo {

LoadState::LoadState(QObject* parent, StateChange domain) : QObject(parent), domain_(domain) {}

void LoadState::setHasLoaded(bool value) { assignObserved(changes_, hasLoaded_, value, domain_); }

void LoadState::setLoading(bool value) { assignObserved(changes_, isLoading_, value, domain_); }

void LoadState::setErrorMessage(const std::optional<std::string>& value) {
    assignObserved(changes_, errorMessage_, value, domain_);
}

void LoadState::setStatusMessage(const std::optional<std::string>& value) {
    assignObserved(changes_, statusMessage_, value, domain_);
}

Uuid LoadState::beginLoad() {
    hasStartedInitialLoad_ = true;
    // The old scan is cancelled before its revision is replaced, so its result fails the revision
    // check.
    loadTask_.cancel();
    revision_ = Uuid::make();
    setLoading(true);
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    return revision_;
}

void LoadState::abandonLoad() {
    loadTask_.cancel();
    revision_ = Uuid::make();
    setLoading(false);
}

void LoadState::showFailure(const std::exception_ptr& error) {
    // A null error or a cancellation leaves the error message as it was, which beginLoad has
    // already cleared.
    if (!error || isCancellationError(error)) return;
    qCWarning(logState, "%s failed: %s", metaObject()->className(), errorDescription(error).c_str());
    setErrorMessage(errorDescription(error));
}

}  // namespace morvo
