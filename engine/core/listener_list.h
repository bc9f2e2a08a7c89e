#pragma once

#include "engine/core/subscription.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/// Listeners of one event, called in the order they were added. Notifying walks a snapshot,
/// so a listener may add or remove listeners (itself included) while it is called; one
/// removed during the walk is not called any more, one added during it is called next time.
template <typename Listener>
class ListenerList {
public:
    ListenerList() = default;
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    Subscription Add(Listener listener)
    {
        auto entry = std::make_shared<Entry>(Entry {std::move(listener)});
        state->entries.push_back(entry);
        return Subscription([weakState = std::weak_ptr<State>(state), weakEntry = std::weak_ptr<Entry>(entry)] {
            auto alive = weakState.lock();
            auto removed = weakEntry.lock();
            if (!alive || !removed)
                return;
            removed->removed = true;
            std::erase(alive->entries, removed);
        });
    }

    /// Calls `call(listener)` for every listener.
    template <typename Call>
    void ForEach(Call&& call) const
    {
        // The copy keeps every entry alive through the walk, whatever the listeners do.
        const std::vector<std::shared_ptr<Entry>> snapshot = state->entries;
        for (const auto& entry : snapshot) {
            if (!entry->removed)
                call(entry->listener);
        }
    }

    /// Calls every listener with the arguments; for lists of callables.
    template <typename... Args>
    void Notify(const Args&... args) const
    {
        ForEach([&](const Listener& listener) {
            if (listener)
                listener(args...);
        });
    }

    [[nodiscard]] std::size_t Size() const { return state->entries.size(); }

    /// Adds a listener for the whole life of the list: for one whose owner also owns the list.
    void AddPermanent(Listener listener)
    {
        state->entries.push_back(std::make_shared<Entry>(Entry {std::move(listener)}));
    }

    /// Removes every listener; their subscriptions then cancel nothing.
    void Clear()
    {
        for (const auto& entry : state->entries)
            entry->removed = true;
        state->entries.clear();
    }

private:
    struct Entry {
        Listener listener;
        bool removed = false;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state = std::make_shared<State>(); // shared with the subscriptions' weak links
};
