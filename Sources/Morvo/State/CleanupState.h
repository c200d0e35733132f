#pragma once
// The cleanup queue and everything that follows from it: the prepared review, the confirmed move
// to the Trash and the outcomes of the last run. Lives on the GUI thread; the Trash service's
// work runs on the user-initiated pool.

#include "Morvo/Platform/AppLocation.h"
#include "Morvo/Platform/Desktop.h"
#include "Morvo/Platform/RunningApplications.h"
#include "Morvo/Platform/TaskRunner.h"
#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/Required.h"
#include "Morvo/State/StateChanges.h"
#include "MorvoCore/TrashService.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvo {

using CleanupQueue = std::vector<CleanupCandidate>;
using CleanupOutcomes = std::vector<CleanupOutcome>;
using CleanupIDSet = std::set<std::string>;

// What the cleanup state needs from outside; every member is required.
struct CleanupStateServices {
    Required<RunningApplications> runningApplications;
    std::string homeDirectory;          // the user's home folder; never empty
    Required<Desktop> desktop;          // reveals a moved item
    Required<AppLocation> appLocation;  // this application, always protected
};

class CleanupState : public QObject {
    Q_OBJECT

public:
    using MovedFilesHandler = std::function<void(const std::vector<Url>& movedURLs)>;

    // Throws std::invalid_argument when the home folder is empty.
    CleanupState(Required<TrashService> service, CleanupStateServices services, QObject* parent = nullptr);
    ~CleanupState() override;

    // Observed.
    const CleanupQueue& queue() const { return queue_; }
    bool isPreparing() const { return isPreparing_; }
    bool isTrashing() const { return isTrashing_; }
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    const std::optional<CleanupReview>& review() const { return review_; }
    const CleanupIDSet& selectedPreviewIDs() const { return selectedPreviewIDs_; }
    const CleanupOutcomes& results() const { return results_; }

    // Called after a run that moved at least one item, with the moved URLs in report order,
    // after `isTrashing` was cleared.
    void setDidMoveFiles(MovedFilesHandler handler) { didMoveFiles_ = std::move(handler); }
    TrashService& service() const { return *service_; }
    RunningApplications& runningApplications() const { return *services_.runningApplications; }
    // The file manager the cleanup and cache views reveal items through.
    Desktop& desktop() const { return *services_.desktop; }

    // Queue.
    void add(const CleanupCandidate& candidate);
    bool contains(const Url& url) const;
    void remove(const std::string& id);
    void clear();
    void invalidatePreview();
    std::int64_t queueBytes() const;
    bool canPrepare() const;
    bool canConfirm() const;
    std::vector<CleanupPreviewRow> selectedRows() const;
    void togglePreviewItem(const std::string& id);
    void cancelOperation();
    void revealTrash(const CleanupOutcome& outcome);

    // Review and move.
    void prepareReview();
    void confirmTrash();

    // The protected locations handed to the service: running bundles and their data folders,
    // this application, and queued items whose owner runs. Order carries no meaning.
    std::vector<Url> runningAppProtection() const;
    // Data item path -> application item path, for the selected queued applications.
    std::map<std::string, std::string> dependencyMap() const;

    // The domains changed in this turn of the event loop that `changed` has yet to say.
    StateChanges pendingChanges() const { return changes_.pending(); }

signals:
    // The domains that changed (queue, review), once per turn of the event loop.
    void changed(morvo::StateChanges what);

private:
    void setQueue(CleanupQueue queue);
    void setPreparing(bool value);
    void setTrashing(bool value);
    void setStatusMessage(std::optional<std::string> value);
    void setReview(std::optional<CleanupReview> value);
    void setSelectedPreviewIDs(CleanupIDSet value);
    void setResults(CleanupOutcomes value);
    void applyPreview(TrashPreview preview, const CleanupQueue& snapshot);
    void applyReport(const CleanupQueue& snapshot, std::optional<TrashReport> report, bool stopRequested);

    ChangeBatch changes_{this, [this](StateChanges what) { emit changed(what); }};
    CleanupQueue queue_;
    bool isPreparing_ = false;
    bool isTrashing_ = false;
    std::optional<std::string> statusMessage_;
    std::optional<CleanupReview> review_;
    CleanupIDSet selectedPreviewIDs_;
    CleanupOutcomes results_;
    MovedFilesHandler didMoveFiles_;
    TaskHandle operation_;
    Uuid revision_ = Uuid::make();
    Required<TrashService> service_;
    std::optional<TrashPreview> prepared_;
    CleanupStateServices services_;
};

}  // namespace morvo
