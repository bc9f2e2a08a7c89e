#pragma once

#include "engine/core/listener_list.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

/// An event of a widget: listeners called in the order they connected, with the same rules
/// as ListenerList (a listener may connect or disconnect listeners while it is called).
template <typename... Args> class Signal {
public:
    /// Connects a listener for as long as the returned subscription lives.
    Subscription Connect(std::function<void(Args...)> listener) { return listeners.Add(std::move(listener)); }
    /// Connects a listener for the whole life of the signal: for a listener whose owner also
    /// owns the node that holds the signal.
    void ConnectPermanent(std::function<void(Args...)> listener) { listeners.AddPermanent(std::move(listener)); }

    void Emit(Args... args) const { listeners.Notify(args...); }

    [[nodiscard]] std::size_t Count() const { return listeners.Size(); }

private:
    ListenerList<std::function<void(Args...)>> listeners;
};
