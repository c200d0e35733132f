#pragma once
// What a state object says in `changed`, as a test sees it. Both start after the announcements
// already scheduled have been said, so that they hold only what follows.
//
//   ChangeLog log(state);                 // the domains of each announcement
//   ChangeWatch<bool> scanning(state, StateChange::scan, [&] { return state.isScanning(); });
//   ...                                   // scanning.seen: each new value an announcement showed

#include "Morvo/State/StateChanges.h"
#include "Support/SettleViews.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace morvo::testing {

class ChangeLog {
public:
    template <class State>
    explicit ChangeLog(State& state) {
        settleViews();
        QObject::connect(&state, &State::changed, &context_, [this](StateChanges what) { said.push_back(what); });
    }

    // How many announcements said `domain`, once the ones scheduled now have been said.
    int count(StateChange domain) {
        settleViews();
        return static_cast<int>(
            std::count_if(said.begin(), said.end(), [domain](StateChanges what) { return what.testFlag(domain); }));
    }

    std::vector<StateChanges> said;

private:
    QObject context_;
};

// The values one part of a state takes as its announcements of `domain` show them: an entry each
// time an announcement shows a value other than the last one seen (the first is compared with the
// value when the watch starts).
template <class Value>
class ChangeWatch {
public:
    template <class State>
    ChangeWatch(State& state, StateChange domain, std::function<Value()> read) : read_(std::move(read)) {
        settleViews();
        last_ = read_();
        QObject::connect(&state, &State::changed, &context_, [this, domain](StateChanges what) {
            if (!what.testFlag(domain)) return;
            Value now = read_();
            if (now == last_) return;
            seen.push_back(now);
            last_ = std::move(now);
        });
    }

    std::vector<Value> seen;

private:
    std::function<Value()> read_;
    Value last_{};
    QObject context_;
};

}  // namespace morvo::testing
