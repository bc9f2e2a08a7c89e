#pragma once

#include "engine/core/log.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

/// The readable name of a type for the log ("AdManager", not its mangled form).
std::string SingletonTypeName(const std::type_info& type);

/// Marks one run of the game and owns the single instances made on demand during it. The
/// Game owns the host; whatever the host made dies with it, newest first, and the next host
/// starts a new run in which nothing counts as made or destroyed yet, so a second Game in
/// the same process starts clean. One host is active at a time.
class SingletonHost {
public:
    /// Something the host destroys when it ends.
    struct Kept {
        virtual ~Kept() = default;
    };

    SingletonHost();
    ~SingletonHost();
    SingletonHost(const SingletonHost&) = delete;
    SingletonHost& operator=(const SingletonHost&) = delete;

    /// The host of the running game, or null.
    [[nodiscard]] static SingletonHost* Active();
    /// Number of the current run; it changes each time a host is made.
    [[nodiscard]] static std::uint64_t Run();

    /// While the host destroys what it holds, nothing new is made through it.
    [[nodiscard]] bool Closing() const { return closing; }
    void Keep(std::unique_ptr<Kept> object);

private:
    std::vector<std::unique_ptr<Kept>> kept;
    SingletonHost* previous = nullptr;
    bool closing = false;
};

/// What the accessor of a component singleton does once its instance has been destroyed.
enum class AfterDestroy {
    CreateAgain,   // make a new one on demand, as when none was ever made
    StayDestroyed, // return null with a warning for the rest of the run, so nothing comes back to life during shut-down
};

/// Base of the game's managers (CRTP): `static T* Instance()` reaches the one living T.
/// A T registers itself when made; a second one made while the first lives is a duplicate
/// that stays unregistered, says so in the log and should be destroyed by its owner (a
/// derived constructor skips its start-up when IsDuplicate()). When no T exists, Instance()
/// makes one through the active host if T is default-constructible. Main thread only.
template <typename T, AfterDestroy afterDestroy = AfterDestroy::CreateAgain>
class SingletonComponent {
public:
    /// Also the way to make the instance at a chosen moment, so the result may be ignored.
    static T* Instance();
    [[nodiscard]] static bool IsInstantiated() { return instance != nullptr; }
    /// The living instance or null; never makes one and logs nothing, for callers that can
    /// do without it.
    [[nodiscard]] static T* Existing() { return static_cast<T*>(instance); }
    [[nodiscard]] bool IsDuplicate() const { return duplicate; }

    SingletonComponent(const SingletonComponent&) = delete;
    SingletonComponent& operator=(const SingletonComponent&) = delete;

protected:
    SingletonComponent();
    ~SingletonComponent();

private:
    struct KeptComponent final : SingletonHost::Kept {
        std::unique_ptr<T> component;
    };

    static T* CreateOnDemand();
    static std::string Name() { return SingletonTypeName(typeid(T)); }

    // Held as the base: during the base's own construction the object is not yet a T, so the
    // cast to T waits until someone asks.
    static inline SingletonComponent* instance = nullptr;
    // The run in which the instance was destroyed; 0 while one lives or none ever went.
    static inline std::uint64_t destroyedInRun = 0;
    bool duplicate = false;
};

/// A plain object made by default construction the first time it is asked for, living
/// until the end of the run. The active host owns it rather than a function-local static,
/// so each Game (and each test) gets its own; asking with no host is a programmer error.
template <typename T>
class Singleton {
public:
    [[nodiscard]] static T& Instance();

private:
    struct KeptObject final : SingletonHost::Kept {
        std::unique_ptr<T> value;
        ~KeptObject() override
        {
            value.reset();
            object = nullptr;
        }
    };

    static inline T* object = nullptr;
};

template <typename T, AfterDestroy afterDestroy>
SingletonComponent<T, afterDestroy>::SingletonComponent()
{
    if (!instance) {
        instance = this;
        destroyedInRun = 0;
        return;
    }
    duplicate = true;
    if constexpr (afterDestroy == AfterDestroy::StayDestroyed)
        Log::Error("[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                   "Reopening the scene might fix it.");
    else
        Log::Warning("Singleton object {} already exists; the new one is a duplicate and should be destroyed", Name());
}

template <typename T, AfterDestroy afterDestroy>
SingletonComponent<T, afterDestroy>::~SingletonComponent()
{
    if (instance != this)
        return;
    instance = nullptr;
    destroyedInRun = SingletonHost::Run();
}

template <typename T, AfterDestroy afterDestroy>
T* SingletonComponent<T, afterDestroy>::Instance()
{
    if (instance)
        return static_cast<T*>(instance);
    if constexpr (afterDestroy == AfterDestroy::StayDestroyed) {
        if (destroyedInRun == SingletonHost::Run()) {
            Log::Warning("[Singleton] Instance '" + Name()
                + "' already destroyed on application quit. Won't create again - returning null.");
            return nullptr;
        }
    }
    return CreateOnDemand();
}

template <typename T, AfterDestroy afterDestroy>
T* SingletonComponent<T, afterDestroy>::CreateOnDemand()
{
    if constexpr (std::is_default_constructible_v<T>) {
        SingletonHost* host = SingletonHost::Active();
        if (host && !host->Closing()) {
            Log::Info("Create singleton object: {0}", Name());
            auto kept = std::make_unique<KeptComponent>();
            kept->component = std::make_unique<T>();
            host->Keep(std::move(kept));
            if (instance)
                return static_cast<T*>(instance);
        }
    }
    Log::Warning("Can't find singleton object: " + Name());
    Log::Error("Can't create singleton object: " + Name());
    return nullptr;
}

template <typename T>
T& Singleton<T>::Instance()
{
    if (object)
        return *object;
    SingletonHost* host = SingletonHost::Active();
    if (!host || host->Closing()) {
        Log::Error("{} asked for outside a running game", SingletonTypeName(typeid(T)));
        std::abort();
    }
    auto kept = std::make_unique<KeptObject>();
    kept->value = std::make_unique<T>();
    object = kept->value.get();
    host->Keep(std::move(kept));
    return *object;
}
