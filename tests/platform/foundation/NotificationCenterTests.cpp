/*
 * Exercises NotificationCenter from the outside: observers are registered per name with
 * addObserver, post delivers a Notification carrying the name, an optional object pointer and a
 * userInfo value, and the returned token or an ObserverRegistration removes them again. The tests
 * pin down delivery order, what a change to the observer list during delivery does, re-entrant
 * posting, and how a moved registration cleans up.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;

TEST(NotificationCenter, DeliversToObserversOfTheNameInOrderWithObjectAndInfo) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int poster = 0;
    // The first "a" observer checks every part of the Notification: the name, the int inside
    // userInfo and the object pointer passed to post.
    center.addObserver("a", [&](const Notification& n) {
        calls.push_back("1:" + n.name + ":" + std::to_string(std::any_cast<int>(n.userInfo)));
        EXPECT_EQ(n.object, &poster);
    });
    center.addObserver("b", [&](const Notification&) { calls.push_back("b"); });
    center.addObserver("a", [&](const Notification&) { calls.push_back("2"); });
    center.post("a", &poster, 7);
    // The "b" observer sits between the two "a" observers but is skipped, and the "a" observers
    // run in the order they were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"1:a:7", "2"}));
    // Posting a name with no observers, and with no object or info, must simply do nothing.
    center.post("nobody");
}

TEST(NotificationCenter, ObserversMayChangeTheListDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Both tokens start at 0 so the lambdas can capture them by reference before addObserver fills
    // them in.
    ObserverToken self = 0, later = 0;
    self = center.addObserver("n", [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);
    });
    center.addObserver("n", [&](const Notification&) {
        calls.push_back("remover");
        center.removeObserver(later);
        center.addObserver("n", [&](const Notification&) { calls.push_back("added"); });
    });
    later = center.addObserver("n", [&](const Notification&) { calls.push_back("later"); });
    center.post("n");
    // On the first post, "self" removes itself and "remover" drops "later" before it is reached,
    // so "later" never runs. The observer added mid-delivery is also not called in that same post.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "remover"}));
    calls.clear();
    center.post("n");
    // On the second post, "self" is gone and "remover" runs again, adding one more observer. Only
    // the observer added on the first post is called.
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "added"}));
}

TEST(NotificationCenter, ObserverMayPostAgainWhileBeingNotified) {
    NotificationCenter center;
    int depth = 0, outer = 0, inner = 0;
    center.addObserver("outer", [&](const Notification&) {
        ++outer;
        ++depth;
        center.post("inner");
        --depth;
    });
    center.addObserver("inner", [&](const Notification&) {
        // depth is 1 only inside the outer observer, so this shows the inner post is delivered
        // right away, nested inside the outer delivery, and not queued.
        EXPECT_EQ(depth, 1);
        ++inner;
    });
    center.post("outer");
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(NotificationCenter, RegistrationRemovesItsObserver) {
    NotificationCenter center;
    int calls = 0;
    {
        platform::ObserverRegistration reg(center,
                                           center.addObserver("n", [&](const Notification&) { ++calls; }));
        center.post("n");
        // After the move, the observer is still registered, so the second post counts too and
        // calls reaches 2.
        platform::ObserverRegistration moved = std::move(reg);
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 2);
    // Only one of the two registration objects may own the token; leaving the scope leaves no
    // observer for "n".
    EXPECT_EQ(center.observerCount("n"), 0u);
}
