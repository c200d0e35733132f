#pragma once
// The setter of an observed value of a state object: stores the value and marks the value's domain
// on the state's change batch, but only when it differs, so that assigning the current value again
// wakes no view.
//
//   void InventoryState::setQuery(const std::string& value) {
//       assignObserved(changes_, query_, value, domain_);
//   }

#include "Morvo/State/StateChanges.h"

#include <utility>

namespace morvo {

// Returns whether the value changed (and `domain` was marked).
template <class Field, class Value>
bool assignObserved(ChangeBatch& changes, Field& field, Value&& value, StateChange domain) {
    if (field == value) return false;
    field = std::forward<Value>(value);
    changes.mark(domain);
    return true;
}

}  // namespace morvo
