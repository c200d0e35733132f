#pragma once
// A service a state object cannot do without: a shared pointer that is never null. It has no
// default, so a set of services that leaves one out does not compile, and a null pointer given
// on purpose is refused at once rather than met at the first call.

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace morvo {

template <class T>
class Required {
public:
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
    Required(std::shared_ptr<U> pointer) : pointer_(std::move(pointer)) {
        if (!pointer_) throw std::invalid_argument("a required service is missing");
    }

    T& operator*() const { return *pointer_; }
    T* operator->() const { return pointer_.get(); }
    T* get() const { return pointer_.get(); }
    const std::shared_ptr<T>& shared() const { return pointer_; }
    operator const std::shared_ptr<T>&() const { return pointer_; }

private:
    std::shared_ptr<T> pointer_;
};

// The home folder a state object works in is given, never guessed: an empty one is refused.
inline void requireHomeDirectory(const std::string& home) {
    if (home.empty()) throw std::invalid_argument("a home folder is required");
}

}  // namespace morvo
