/*
 * Implements the fakes that block or record. Each blocking fake has its own mutex and condition
 * variable, so a test thread and a background task meet only through release or open calls and
 * predicate waits. GatedTrashService records its arguments and then delegates to the real
 * TrashService. HoldableGate puts a fresh Gate in place for each hold.
 */
#include "Support/Fakes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace morvo::testing {

namespace fs = std::filesystem;

void FakeRunningApplications::set(std::vector<RunningApplication> apps) {
    apps_ = std::move(apps);
    // Emitted after the list is replaced, so a slot that reads runningApplications() sees the new
    // list.
    emit applicationsChanged();
}

RunningApplication FakeRunningApplications::app(std::optional<std::string> identifier,
                                                std::optional<std::string> bundlePath) {
    RunningApplication app;
    app.bundleIdentifier = std::move(identifier);
    if (bundlePath) app.bundleURL = Url::file(*bundlePath, true);
    return app;
}

std::optional<Url> FolderMover::trashItem(const Url& item, const TrashItemIdentity&) {
    {
        std::unique_lock lock(mutex_);
        // released_ is never reset, so after release() every later move passes straight through;
        // waiting_ is true only while one move waits, which wakes waitUntilHeld.
        if (hold_) {
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            waiting_ = false;
        }
        if (failing_.count(item.path)) throw PosixError(EACCES, item.path);
    }
    fs::create_directories(trashFolder_);
    std::string target = trashFolder_ + "/" + item.lastPathComponent();
    // Picks the first free name: with "a" taken it tries "a.2", then "a.3". symlink_status makes a
    // dangling link count as taken.
    for (int n = 2; fs::exists(fs::symlink_status(target)); ++n)
        target = trashFolder_ + "/" + item.lastPathComponent() + "." + std::to_string(n);
    fs::rename(item.path, target);
    std::lock_guard lock(mutex_);
    moved_.push_back(item.path);
    return Url::file(target, fs::is_directory(fs::symlink_status(target)));
}

std::optional<Url> RefusingTrashMover::trashItem(const Url& item, const TrashItemIdentity&) {
    throw PosixError(EPERM, item.path);
}

std::vector<std::string> FolderMover::movedPaths() const {
    std::lock_guard lock(mutex_);
    return moved_;
}

void FolderMover::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

bool FolderMover::waitUntilHeld(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiting_; });
}

TrashPreview GatedTrashService::prepare(const std::vector<Url>& urls, const std::vector<Url>& protectedURLs,
                                        std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        ++calls_;
        protected_ = protectedURLs;
        // The call is counted and recorded before the wait, so prepareCalls() already includes a
        // call that is still held.
        changed_.wait(lock, [&] { return !held_; });
    }
    return TrashService::prepare(urls, protectedURLs, stop);
}

void GatedTrashService::open() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

TrashReport GatedTrashService::moveToTrash(const TrashPreview& preview, const std::set<std::string>& confirmedIDs,
                                           const std::vector<Url>& protectedURLs,
                                           const std::map<std::string, std::string>& dependencies,
                                           std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        confirmed_ = confirmedIDs;
        dependencies_ = dependencies;
        protected_ = protectedURLs;
    }
    return TrashService::moveToTrash(preview, confirmedIDs, protectedURLs, dependencies, stop);
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The stop_token overload returns the predicate's value, so false means the stop fired before
    // open().
    return changed_.wait(lock, stop, [&] { return open_; });
}

void HoldableGate::hold() {
    std::lock_guard lock(mutex_);
    held_ = std::make_shared<Gate>();
}

void HoldableGate::release() {
    std::shared_ptr<Gate> open;
    {
        std::lock_guard lock(mutex_);
        // Clearing held_ lets later pass() calls go straight through; the gate is opened outside
        // the lock.
        open.swap(held_);
    }
    if (open) open->open();
}

bool HoldableGate::pass(std::stop_token stop) {
    std::shared_ptr<Gate> held;
    {
        std::lock_guard lock(mutex_);
        // A copy of the shared pointer keeps the Gate alive if release() drops held_ while this
        // call waits; with no gate held, pass returns true at once.
        held = held_;
    }
    return !held || held->wait(stop);
}

}  // namespace morvo::testing
