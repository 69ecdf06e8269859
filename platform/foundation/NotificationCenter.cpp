/*
 * Keeps observers in a token-ordered map under one mutex, with each callback held by shared_ptr.
 * post copies the matching tokens and callbacks under the lock, then calls them unlocked,
 * rechecking each token first. So a callback may add, remove or post without deadlock, and a
 * callback removed during its own call stays alive until it returns.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <vector>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string_view name, Observer fn) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so map order is adding order and 0 is never issued.
    ObserverToken token = next_++;
    observers_.emplace(token, Entry{std::string(name), std::make_shared<Observer>(std::move(fn))});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void NotificationCenter::post(std::string_view name, const void* object, std::any userInfo) {
    // Snapshot the observers, then call each without the lock (observers may post or remove), checking
    // just before the call that it was not removed meanwhile.
    std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, entry] : observers_)
            if (entry.name == name)
                targets.emplace_back(token, entry.fn);
    }
    if (targets.empty())
        return;
    Notification n{std::string(name), object, std::move(userInfo)};
    for (const auto& [token, fn] : targets) {
        {
            std::lock_guard lock(mutex_);
            if (!observers_.contains(token))
                continue;
        }
        (*fn)(n);
    }
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [token, entry] : observers_)
        if (entry.name == name)
            ++n;
    return n;
}

} // namespace platform
