#include "MorvoCore/TrashService.h"

#include "MorvoCore/Platform/Log.h"
#include "MorvoCore/Platform/Path.h"
#include "MorvoCore/Platform/Text.h"
#include "MorvoCore/TrashMeasurement.h"
#include "MorvoCore/TrashRules.h"
#include "MorvoCore/UntilStopped.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace morvo {

namespace {

constexpr const char* kPreviewCancelled = "Preview cancelled. Review these items again.";
constexpr const char* kCleanupCancelled = "Cleanup cancelled. This item was not moved.";
constexpr const char* kDiskSpaceWarning = "Moving to Trash does not immediately recover disk space.";

std::string keyOf(const Url& url) { return url.isFileURL() ? path::normalize(url.path) : url.absoluteString(); }

std::string plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Items a thread of a preview takes at a time; a preview of no more is measured by one thread.
constexpr std::size_t kPreviewChunk = 16;
// Threads that measure the items of one preview at once.
constexpr unsigned kPreviewThreads = 4;

// The checks and measurement of a preview's items, by a few threads at once, published in the
// items' order. The run's item budget is taken in that order too, as if the items were measured
// one after another: each item is measured against what was left when it started, which is at
// least what is left once the items before it are published, and then takes what it used. An
// item that used more than is left then would have met the limit on the way, which refuses it and
// uses the rest; one within it would have gone exactly the same way.
class PreviewRun : public std::enable_shared_from_this<PreviewRun> {
public:
    PreviewRun(std::vector<TrashPreviewItem> pending, std::vector<Url> protectedURLs, TrashPolicy policy,
               const TrashFileSystem& fs)
        : pending_(std::move(pending)),
          protectedURLs_(std::move(protectedURLs)),
          policy_(std::move(policy)),
          fs_(fs),
          measured_(pending_.size()),
          started_(pending_.size(), false),
          remainingBudget_(policy_.maxItems()) {}

    std::size_t itemCount() const { return pending_.size(); }
    const TrashPreviewItem& pendingItem(std::size_t i) const { return pending_[i]; }

    // Measures every item, on this thread and a few helpers, and returns once all are published.
    void run(std::stop_token stop) {
        places_ = trash::ProtectedPlaces::gather(policy_, fs_);
        const std::size_t chunks = (pending_.size() + kPreviewChunk - 1) / kPreviewChunk;
        const std::size_t helpers = std::min<std::size_t>(kPreviewThreads, std::max<std::size_t>(chunks, 1)) - 1;
        for (std::size_t k = 0; k < helpers; ++k) {
            try {
                detail::runOnSpareThread([self = shared_from_this(), stop] { self->work(stop); });
            } catch (const std::exception&) {
                break;  // the threads there are take every item
            }
        }
        work(stop);
        std::unique_lock lock(mutex_);
        published_.wait(lock, [this] { return done_.size() == pending_.size(); });
    }

    // After run(): every item.
    std::vector<TrashPreviewItem> takeAll() {
        std::lock_guard lock(mutex_);
        return std::move(done_);
    }
    // At any time: the items published so far, and whether the next one has been started.
    std::vector<TrashPreviewItem> publishedSoFar(bool& nextStarted) {
        std::lock_guard lock(mutex_);
        nextStarted = done_.size() < started_.size() && started_[done_.size()];
        return done_;
    }

private:
    void work(const std::stop_token& stop) {
        trash::FolderRecords folders;
        for (;;) {
            const std::size_t begin = nextChunk_.fetch_add(1, std::memory_order_relaxed) * kPreviewChunk;
            if (begin >= pending_.size()) return;
            for (std::size_t i = begin; i < std::min(begin + kPreviewChunk, pending_.size()); ++i)
                measureItem(i, stop, folders);
        }
    }

    void measureItem(std::size_t i, const std::stop_token& stop, trash::FolderRecords& folders) {
        TrashPreviewItem item = pending_[i];
        std::int64_t budget = 0;
        {
            std::lock_guard lock(mutex_);
            started_[i] = true;
            budget = remainingBudget_;
        }
        const std::int64_t budgetBefore = budget;
        if (stop.stop_requested()) {
            item.warnings.clear();
            item.blockedReason = kPreviewCancelled;
        } else {
            try {
                const TrashMetadata record = trash::validate(item.url, protectedURLs_, policy_, *places_, folders, fs_);
                trash::Measurement measured = trash::measure(item.url, record, budget, stop, fs_);
                if (measured.linkCount >= 1)
                    item.warnings.push_back("Contains " +
                                            plural(static_cast<std::size_t>(measured.linkCount), "symbolic link") +
                                            ". Only the links are moved; their targets are not followed.");
                item.warnings.push_back(kDiskSpaceWarning);
                item.logicalSize = measured.bytes;
                item.fileCount = measured.files;
                item.fingerprint = measured.fingerprint;
                log::debug([&] {
                    return "measure: " + item.id + ": " + plural(static_cast<std::size_t>(measured.files), "file") +
                           ", " + std::to_string(measured.bytes) + " bytes";
                });
            } catch (const std::exception& error) {
                item.blockedReason = errorDescription(error);
                log::debug([&] { return "prepare: blocked " + item.id + ": " + *item.blockedReason; });
            }
        }
        std::lock_guard lock(mutex_);
        measured_[i].emplace(Measured{std::move(item), budgetBefore - budget});
        publishReady();
    }

    // Publishes the measured items that follow the published ones. Under mutex_.
    void publishReady() {
        const std::size_t before = done_.size();
        while (done_.size() < pending_.size() && measured_[done_.size()]) {
            const std::size_t i = done_.size();
            Measured& measured = *measured_[i];
            if (measured.used > remainingBudget_) {
                TrashPreviewItem item = pending_[i];
                item.blockedReason = TrashFailure(trash::kItemLimitMessage).description();
                log::debug([&] { return "prepare: blocked " + item.id + ": " + *item.blockedReason; });
                remainingBudget_ = 0;
                done_.push_back(std::move(item));
            } else {
                remainingBudget_ -= measured.used;
                done_.push_back(std::move(measured.item));
            }
            measured_[i].reset();
        }
        if (done_.size() != before) published_.notify_all();
    }

    struct Measured {
        TrashPreviewItem item;
        std::int64_t used = 0;  // of the budget it was measured against
    };

    const std::vector<TrashPreviewItem> pending_;  // id, url and nested warning of each item
    const std::vector<Url> protectedURLs_;
    const TrashPolicy policy_;
    const TrashFileSystem& fs_;
    std::optional<trash::ProtectedPlaces> places_;  // set before any helper starts
    std::atomic<std::size_t> nextChunk_{0};

    std::mutex mutex_;
    std::condition_variable published_;
    std::vector<std::optional<Measured>> measured_;  // guarded by mutex_; measured, not yet published
    std::vector<bool> started_;                      // guarded by mutex_
    std::int64_t remainingBudget_;                   // guarded by mutex_; after the published items
    std::vector<TrashPreviewItem> done_;             // guarded by mutex_; published, in order
};

}  // namespace

TrashService::TrashService(TrashPolicy policy, std::shared_ptr<TrashMover> mover, Clock clock)
    : policy_(std::move(policy)),
      mover_(std::move(mover)),
      clock_(clock ? std::move(clock) : Clock([] { return TrashClock::now(); })),
      serviceID_(Uuid::make()) {
    if (!mover_) throw std::invalid_argument("TrashService needs a mover");
}

TrashPreview TrashService::prepare(const std::vector<Url>& urls, const std::vector<Url>& protectedURLs,
                                   std::stop_token stop) {
    return prepareSynchronously(urls, protectedURLs, policy_, serviceID_, stop, clock_());
}

TrashPreview TrashService::prepareSynchronously(const std::vector<Url>& urls, const std::vector<Url>& protectedURLs,
                                                const TrashPolicy& policy, const Uuid& serviceID, std::stop_token stop,
                                                TrashClock::time_point createdAt, const TrashFileSystem& fs) {
    // One entry per key, the first URL of each.
    std::vector<std::pair<std::string, Url>> unique;
    std::unordered_set<std::string> seen;
    for (const Url& url : urls) {
        std::string key = keyOf(url);
        if (seen.insert(key).second) unique.emplace_back(std::move(key), url);
    }

    // A selection inside another selection is moved with it, so it is not an item of its own.
    // Only file URLs nest, byte-wise as path::isBelow says; rather than comparing every pair, each
    // key looks up its own ancestors among the keys.
    std::unordered_map<std::string_view, std::size_t> fileKeys;
    for (std::size_t i = 0; i < unique.size(); ++i)
        if (unique[i].second.isFileURL()) fileKeys.emplace(unique[i].first, i);
    // Calls `visit(index)` for each selected key that `key` lies strictly below, once each.
    auto forEachSelectedAncestor = [&fileKeys](std::string_view key, auto&& visit) {
        auto look = [&](std::string_view ancestor) {
            if (auto found = fileKeys.find(ancestor); found != fileKeys.end()) visit(found->second);
        };
        // Every absolute path lies below "/"; any other ancestor is a prefix ending before a "/".
        if (key.size() > 1 && key.front() == '/' && key[1] != '/') look("/");
        for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
            look(key.substr(0, slash));
    };
    std::vector<std::size_t> nestedCounts(unique.size(), 0);
    std::vector<bool> isNested(unique.size(), false);
    for (std::size_t i = 0; i < unique.size(); ++i) {
        if (!unique[i].second.isFileURL()) continue;
        forEachSelectedAncestor(unique[i].first, [&](std::size_t outer) {
            isNested[i] = true;
            ++nestedCounts[outer];
        });
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < unique.size(); ++i)
        if (!isNested[i]) kept.push_back(i);
    log::debug([&] {
        return "prepare: " + plural(urls.size(), "selection") + ", " + plural(kept.size(), "item") + " to measure";
    });

    TrashPreview preview;
    preview.id = Uuid::make();
    preview.createdAt = createdAt;
    preview.serviceID = serviceID;

    std::vector<TrashPreviewItem> pending;  // id, url and nested warning of each item to measure
    pending.reserve(kept.size());
    for (const std::size_t index : kept) {
        TrashPreviewItem item;
        item.id = unique[index].first;
        item.url = unique[index].second;
        if (const std::size_t nestedCount = nestedCounts[index]; nestedCount >= 1)
            item.warnings.push_back("Includes " + plural(nestedCount, "nested selection") +
                                    "; each item will be moved only once.");
        pending.push_back(std::move(item));
    }
    // Measured on spare threads and waited for only until a stop: a read that never returns (a
    // disk that stopped answering) then holds its thread alone, and the items after the ones
    // published are cancelled here, at once; the abandoned work's later results are never looked
    // at. What the work touches it owns, since it may outlive this call.
    auto run = std::make_shared<PreviewRun>(std::move(pending), protectedURLs, policy, fs);
    bool finished = false;
    try {
        callUntilStopped(stop, [run, stop] { run->run(stop); });
        finished = true;
    } catch (const CancellationError&) {
    }
    bool wasReading = false;
    preview.items = finished ? run->takeAll() : run->publishedSoFar(wasReading);
    const std::size_t doneCount = preview.items.size();
    for (std::size_t i = doneCount; i < run->itemCount(); ++i) {
        TrashPreviewItem item = run->pendingItem(i);
        if (i == doneCount && wasReading) {
            item.blockedReason = CancellationError().description();
        } else {
            item.warnings.clear();
            item.blockedReason = kPreviewCancelled;
        }
        preview.items.push_back(std::move(item));
    }
    preview.isCancelled = stop.stop_requested();
    if (preview.isCancelled) log::debug([] { return "prepare: cancelled"; });
    return preview;
}

TrashReport TrashService::moveToTrash(const TrashPreview& preview, const std::set<std::string>& confirmedIDs,
                                      const std::vector<Url>& protectedURLs,
                                      const std::map<std::string, std::string>& dependencies, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        const TrashClock::time_point now = clock_();
        const double lifetime = policy_.previewLifetime();
        auto age = [&](TrashClock::time_point then) { return std::chrono::duration<double>(now - then).count(); };
        std::erase_if(usedPreviews_, [&](const auto& entry) { return !(age(entry.second) <= lifetime); });
        const bool alreadyUsed = usedPreviews_.contains(preview.id);

        const char* refusal = nullptr;
        if (preview.serviceID != serviceID_) {
            refusal = "This preview belongs to another cleanup session. Review these items again.";
        } else if (alreadyUsed) {
            refusal = "This preview has already been submitted. Review remaining items again.";
        } else if (isMoving_) {
            refusal = "Another cleanup is in progress. Wait for it to finish before moving these items.";
        } else if (preview.isCancelled || stop.stop_requested()) {
            refusal = "Cleanup was cancelled. No additional items were moved.";
        } else if (age(preview.createdAt) > lifetime || preview.createdAt > now) {
            refusal = "This preview expired. Review these items again.";
        } else {
            std::unordered_set<std::string> ids;
            for (const auto& item : preview.items) ids.insert(item.id);
            for (const auto& id : confirmedIDs)
                if (!ids.contains(id)) {
                    refusal = "The confirmation contains an item outside this preview. Review these items again.";
                    break;
                }
        }
        if (refusal) {
            log::warning([&] { return "Refused to move " + plural(confirmedIDs.size(), "item") + ": " + refusal; });
            TrashReport report;
            for (const auto& item : preview.items)
                report.results.push_back(
                    {item.id, item.url, TrashItemStatus::skipped, std::nullopt, refusal, item.logicalSize});
            report.wasCancelled = stop.stop_requested() || preview.isCancelled;
            report.previewAlreadyUsed = alreadyUsed;
            return report;
        }
        usedPreviews_[preview.id] = now;
        isMoving_ = true;
    }
    struct ClearMoving {
        TrashService* service;
        ~ClearMoving() {
            std::lock_guard lock(service->mutex_);
            service->isMoving_ = false;
        }
    } clearMoving{this};
    return moveSynchronously(preview, confirmedIDs, protectedURLs, dependencies, policy_, *mover_, stop);
}

TrashService::DependencyOrder TrashService::dependencyOrder(const std::vector<TrashPreviewItem>& items,
                                                            const std::set<std::string>& confirmedIDs,
                                                            const std::map<std::string, std::string>& dependencies) {
    DependencyOrder out;
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < items.size(); ++i) index.emplace(items[i].id, i);
    std::vector<int> pending(items.size(), 0);
    std::unordered_map<std::string, std::vector<std::size_t>> dependents;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto dependency = dependencies.find(items[i].id);
        if (dependency == dependencies.end()) continue;
        const std::string& application = dependency->second;
        if (index.contains(application) && confirmedIDs.contains(application)) {
            pending[i] = 1;
            dependents[application].push_back(i);
        } else {
            out.blocked[items[i].id] =
                "The related application's removal was not confirmed in this preview. Its data was kept.";
        }
    }
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (pending[i] == 0) order.push_back(i);
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto found = dependents.find(items[order[k]].id);
        if (found == dependents.end()) continue;
        for (std::size_t d : found->second)
            if (--pending[d] == 0) order.push_back(d);
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        if (pending[i] > 0) {
            out.blocked[items[i].id] = "This selection contains a dependency cycle. Review these items again.";
            order.push_back(i);
        }
    out.items.reserve(order.size());
    for (std::size_t i : order) out.items.push_back(items[i]);
    return out;
}

TrashReport TrashService::moveSynchronously(const TrashPreview& preview, const std::set<std::string>& confirmedIDs,
                                            const std::vector<Url>& protectedURLs,
                                            const std::map<std::string, std::string>& dependencies,
                                            const TrashPolicy& policy, TrashMover& mover, std::stop_token stop,
                                            const TrashFileSystem& fs) {
    TrashReport report;
    std::unordered_map<std::string, TrashItemStatus> statuses;
    const DependencyOrder ordered = dependencyOrder(preview.items, confirmedIDs, dependencies);
    // The checks right before each move read the item's disk on a spare thread, waited for only
    // until a stop, so that one that never answers holds that thread alone: the item is then
    // skipped as stopped and never moved, whenever its read returns. The check's state (the run's
    // budget among it) is its own, shared with the next check only once this one has returned.
    struct Recheck {
        TrashPolicy policy;
        std::vector<Url> protectedURLs;
        const TrashFileSystem* fs;
        std::int64_t budget;
        std::optional<trash::ProtectedPlaces> places;
    };
    auto recheck = std::make_shared<Recheck>(Recheck{policy, protectedURLs, &fs, policy.maxItems(), std::nullopt});
    // A mover that is still settling an earlier run's leftovers is waited for, until a stop.
    bool moverReady = true;
    try {
        mover.waitUntilReady(stop);
    } catch (const CancellationError&) {
        moverReady = false;
    }
    if (moverReady) {
        std::vector<Url> planned;
        for (const TrashPreviewItem& item : ordered.items)
            if (confirmedIDs.contains(item.id) && !ordered.blocked.contains(item.id) && !item.blockedReason &&
                item.fingerprint)
                planned.push_back(item.url);
        log::debug([&] {
            return "move: " + plural(confirmedIDs.size(), "confirmed item") + "; reserving Trash records for " +
                   std::to_string(planned.size());
        });
        mover.plan(planned);
    }
    // Whatever way the run ends, the mover takes back what it prepared for items it did not move
    // and puts the moves on disk before the report is handed out.
    struct FinishRun {
        TrashMover& mover;
        ~FinishRun() { mover.finish(); }
    } finishRun{mover};

    for (const TrashPreviewItem& item : ordered.items) {
        TrashItemResult result{item.id, item.url, TrashItemStatus::skipped, std::nullopt, {}, item.logicalSize};
        auto decide = [&]() -> std::string {
            if (stop.stop_requested()) return kCleanupCancelled;
            if (!confirmedIDs.contains(item.id)) return "This item was not confirmed.";
            if (auto blocked = ordered.blocked.find(item.id); blocked != ordered.blocked.end()) return blocked->second;
            if (auto dependency = dependencies.find(item.id); dependency != dependencies.end()) {
                auto status = statuses.find(dependency->second);
                if (status == statuses.end() || status->second != TrashItemStatus::moved)
                    return "The related application was not successfully moved to Trash. Its data was kept.";
            }
            if (item.blockedReason) return *item.blockedReason;
            if (!item.fingerprint) return "No complete preview is available.";
            if (stop.stop_requested()) return kCleanupCancelled;

            // Checked again right before the move: the item must be exactly what was reviewed.
            log::debug([&] { return "re-check: " + item.id; });
            auto recheckFailure = [](const std::exception& error) -> std::string {
                if (dynamic_cast<const CancellationError*>(&error)) return kCleanupCancelled;
                return "Could not revalidate this item: " + errorDescription(error);
            };
            enum class Verdict { same, contentChanged };
            struct Checked {
                Verdict verdict = Verdict::same;
                TrashMetadata fresh;
            };
            Checked checked;
            try {
                checked = callUntilStopped(stop, [recheck, url = item.url, fingerprint = *item.fingerprint, stop] {
                    const TrashFileSystem& fs = *recheck->fs;
                    if (!recheck->places) recheck->places = trash::ProtectedPlaces::gather(recheck->policy, fs);
                    const TrashMetadata record =
                        trash::validate(url, recheck->protectedURLs, recheck->policy, *recheck->places, fs);
                    trash::Measurement measured = trash::measure(url, record, recheck->budget, stop, fs);
                    if (!(measured.fingerprint == fingerprint)) return Checked{Verdict::contentChanged, {}};
                    if (stop.stop_requested()) throw CancellationError();
                    trash::validateAncestors(url, fs);
                    return Checked{Verdict::same, trash::metadata(url, fs)};
                });
            } catch (const std::exception& error) {
                return recheckFailure(error);
            }
            if (checked.verdict == Verdict::contentChanged)
                return "This item or its contents changed after review. Prepare a fresh preview.";
            const TrashMetadata& fresh = checked.fresh;
            if (!(fresh == item.fingerprint->root)) return "This item changed after review. Prepare a fresh preview.";
            if (stop.stop_requested()) return kCleanupCancelled;

            try {
                log::debug([&] { return "move: " + item.id; });
                result.trashURL = mover.trashItem(item.url, {fresh.device, fresh.inode});
                result.status = TrashItemStatus::moved;
                return "Moved to Trash. Disk space has not been counted as recovered.";
            } catch (const TrashItemChangedError&) {
                return "This item changed after review. Prepare a fresh preview.";
            } catch (const std::exception& error) {
                result.status = TrashItemStatus::failed;
                return "macOS could not move this item to Trash: " + errorDescription(error);
            } catch (...) {
                result.status = TrashItemStatus::failed;
                return "macOS could not move this item to Trash: Unknown error";
            }
        };
        result.message = decide();
        if (result.status != TrashItemStatus::moved) result.trashURL.reset();
        log::debug([&] {
            std::string line = "outcome: " + std::string(rawValue(result.status)) + " " + item.id;
            if (result.trashURL) line += " -> " + result.trashURL->path;
            return line + ": " + result.message;
        });
        // A confirmed item that stays where it was, unless the user stopped the run, is a failure
        // the user is shown; the path is in the debug line above.
        if (result.status != TrashItemStatus::moved && confirmedIDs.contains(item.id) &&
            result.message != kCleanupCancelled)
            log::warning([&] {
                return "An item was not moved to the Trash (" + std::string(rawValue(result.status)) +
                       "): " + result.message;
            });
        statuses[item.id] = result.status;
        report.results.push_back(std::move(result));
    }
    report.wasCancelled = stop.stop_requested();
    log::debug([&] {
        std::size_t moved = 0;
        for (const auto& result : report.results) moved += result.status == TrashItemStatus::moved ? 1 : 0;
        return "move: finished, " + std::to_string(moved) + " of " + plural(report.results.size(), "item") + " moved" +
               (report.wasCancelled ? " (stopped)" : "");
    });
    return report;
}

}  // namespace morvo
