#include "Morvo/State/LoadState.h"

#include "Morvo/State/ObservedProperty.h"
#include "Morvo/State/StateLog.h"

namespace morvo {

LoadState::LoadState(QObject* parent, StateChange domain) : QObject(parent), domain_(domain) {
    for (auto signal : {&LoadState::hasLoadedChanged, &LoadState::isLoadingChanged, &LoadState::errorMessageChanged,
                        &LoadState::statusMessageChanged})
        changes_.follow(this, signal, domain_);
}

void LoadState::setHasLoaded(bool value) { assignObserved(this, hasLoaded_, value, &LoadState::hasLoadedChanged); }

void LoadState::setLoading(bool value) { assignObserved(this, isLoading_, value, &LoadState::isLoadingChanged); }

void LoadState::setErrorMessage(const OptionalString& value) {
    assignObserved(this, errorMessage_, value, &LoadState::errorMessageChanged);
}

void LoadState::setStatusMessage(const OptionalString& value) {
    assignObserved(this, statusMessage_, value, &LoadState::statusMessageChanged);
}

Uuid LoadState::beginLoad() {
    hasStartedInitialLoad_ = true;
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
    if (!error || isCancellationError(error)) return;
    qCWarning(logState, "%s failed: %s", metaObject()->className(), errorDescription(error).c_str());
    setErrorMessage(errorDescription(error));
}

}  // namespace morvo
