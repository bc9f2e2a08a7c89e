/*
 * Checks the tie between a ListenerList and the Subscription that Add returns: a listener is
 * called in order of adding until its Subscription is reset, replaced or destroyed. Recorder
 * writes name and value into a shared vector, so one comparison shows who was called, with what
 * and in which order.
 */
#include "engine/core/listener_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using List = ListenerList<std::function<void(int)>>;

std::function<void(int)> Recorder(Calls& calls, std::string name)
{
    // name is copied because the closure outlives this call; calls is a reference and must outlive
    // the notifications.
    return [&calls, name](int value) { calls.push_back(name + std::to_string(value)); };
}

} // namespace

TEST(ListenerList, CallsInOrderUntilUnsubscribed)
{
    List list;
    Calls calls;
    Subscription a = list.Add(Recorder(calls, "a"));
    Subscription b = list.Add(Recorder(calls, "b"));
    list.Notify(1);
    b.Reset();
    list.Notify(2);
    {
        Subscription c = list.Add(Recorder(calls, "c"));
        list.Notify(3);
    }
    list.Notify(4);
    EXPECT_EQ(calls, (Calls {"a1", "b1", "a2", "a3", "c3", "a4"}));
    EXPECT_EQ(list.Size(), 1U);
}

TEST(ListenerList, ListenersMayUnsubscribeWhileCalled)
{
    List list;
    Calls calls;
    Subscription first;
    Subscription second;
    Subscription third;
    // The first removes itself and the second; the second must not be called any more.
    first = list.Add([&](int value) {
        calls.push_back("first" + std::to_string(value));
        // The closure is still running when it unsubscribes itself, and it reads its captures
        // again on the next line.
        first.Reset();
        second.Reset();
    });
    second = list.Add(Recorder(calls, "second"));
    third = list.Add([&](int value) {
        calls.push_back("third" + std::to_string(value));
        third = list.Add(Recorder(calls, "late")); // replaces itself; the newcomer waits for the next call
    });
    list.Notify(1);
    // Only the newcomer is left by now, which gives "late2" and nothing else.
    list.Notify(2);
    EXPECT_EQ(calls, (Calls {"first1", "third1", "late2"}));
}

TEST(ListenerList, SubscriptionMayOutliveTheList)
{
    Subscription subscription;
    {
        List list;
        subscription = list.Add([](int) {});
        EXPECT_TRUE(subscription.Active());
    }
    subscription.Reset(); // must not touch the list that is gone
    EXPECT_FALSE(subscription.Active());
}
