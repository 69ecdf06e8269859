#pragma once
// Named notifications delivered synchronously, on the posting thread, to every observer of that name
// in the order they were added. An observer may add or remove observers (itself included) while a
// notification is being delivered: one removed before its turn is not called, one added during a
// delivery first hears the next post.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

struct Notification {
    std::string name;
    // The poster, for observers that care who changed; never dereferenced by the centre.
    const void* object = nullptr;
    // Typed payload chosen by the poster (for example a keyboard frame); empty when none.
    std::any userInfo;
};

using ObserverToken = std::uint64_t;

class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Returns a token for removeObserver; never 0.
    ObserverToken addObserver(std::string_view name, Observer fn);
    // Unknown or already-removed tokens are ignored. From another thread, a delivery already under
    // way may still reach the observer once.
    void removeObserver(ObserverToken token);

    void post(std::string_view name, const void* object = nullptr, std::any userInfo = {});

    std::size_t observerCount(std::string_view name) const;

  private:
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> fn;
    };
    mutable std::mutex mutex_;
    std::map<ObserverToken, Entry> observers_; // ordered by token = order of adding
    ObserverToken next_ = 1;
};

// Removes its observer when it goes away; handy for members of objects that observe.
class ObserverRegistration {
  public:
    ObserverRegistration() = default;
    ObserverRegistration(NotificationCenter& center, ObserverToken token) : center_(&center), token_(token) {}
    ~ObserverRegistration() { reset(); }
    ObserverRegistration(ObserverRegistration&& o) noexcept : center_(o.center_), token_(o.token_) {
        o.center_ = nullptr;
    }
    ObserverRegistration& operator=(ObserverRegistration&& o) noexcept {
        if (this != &o) {
            reset();
            center_ = o.center_;
            token_ = o.token_;
            o.center_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (center_)
            center_->removeObserver(token_);
        center_ = nullptr;
    }

  private:
    NotificationCenter* center_ = nullptr;
    ObserverToken token_ = 0;
};

} // namespace platform
