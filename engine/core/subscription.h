#pragma once

#include <functional>
#include <utility>

/// Keeps a listener registered while it lives; destroying or resetting it removes the
/// listener. It may outlive what it subscribed to.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : cancel(std::move(cancel))
    {
    }
    Subscription(Subscription&& other) noexcept
        : cancel(std::exchange(other.cancel, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Reset();
            cancel = std::exchange(other.cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    [[nodiscard]] bool Active() const { return static_cast<bool>(cancel); }

    void Reset()
    {
        if (auto function = std::exchange(cancel, nullptr))
            function();
    }

private:
    std::function<void()> cancel;
};
