#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PooledObject;

/// What a pooled object needs to know of its pool: where to go back to.
class ObjectPoolBase {
public:
    virtual ~ObjectPoolBase() = default;
    virtual void ReturnObject(PooledObject& object) = 0;
};

/// Base of every object an ObjectPool hands out: it knows its pool and whether it is in use,
/// and hears when it is taken and given back.
class PooledObject {
public:
    PooledObject() = default;
    PooledObject(const PooledObject&) = delete;
    PooledObject& operator=(const PooledObject&) = delete;
    virtual ~PooledObject() = default;

    /// Taken from the pool and not yet given back.
    [[nodiscard]] bool Active() const { return active; }
    /// Gives this object back to the pool it came from; nothing if it has no pool.
    void ReturnToPool();

protected:
    /// Called when the pool hands the object out.
    virtual void OnActivated() { }
    /// Called when the object goes back to the pool; it should stop whatever it was doing.
    virtual void OnDeactivated() { }

private:
    template <typename T>
    friend class ObjectPool;
    void SetActive(bool value);

    ObjectPoolBase* pool = nullptr;
    bool active = false;
};

/// A pool of reusable objects made by a factory: it starts with initialSize idle objects,
/// hands out an idle one (or makes another when all are busy) and takes them back. The pool
/// owns every object it ever made; they live as long as the pool.
template <typename T>
class ObjectPool final : public ObjectPoolBase {
    static_assert(std::is_base_of_v<PooledObject, T>, "pooled objects derive from PooledObject");

public:
    using Factory = std::function<std::unique_ptr<T>()>;

    ObjectPool(Factory factory, std::size_t initialSize)
        : factory(std::move(factory))
        , initialSize(initialSize)
    {
        for (std::size_t i = 0; i < initialSize; ++i)
            instances.push_back(&Create());
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool() override
    {
        // Objects stopping in their destructor must not reach back into a half-gone pool.
        for (auto& object : objects)
            object->pool = nullptr;
    }

    /// An idle object, or a new one when every object is in use; it is active on return.
    T& GetObject()
    {
        T* object = nullptr;
        if (instances.empty()) {
            object = &Create();
        } else {
            object = instances.back();
            instances.pop_back();
        }
        object->SetActive(true);
        return *object;
    }

    /// Deactivates the object and puts it back on the idle stack, unless it is there already.
    void ReturnObject(T& object)
    {
        object.SetActive(false);
        if (std::find(instances.begin(), instances.end(), &object) == instances.end())
            instances.push_back(&object);
    }
    void ReturnObject(PooledObject& object) override
    {
        if (object.pool != this)
            return;
        ReturnObject(static_cast<T&>(object));
    }

    /// Gives back every object in use.
    void Reset()
    {
        ForEachActive([this](T& object) { ReturnObject(object); });
    }

    /// Calls the function on every object in use; it may give objects back.
    template <typename Function>
    void ForEachActive(Function&& function)
    {
        std::vector<T*> busy;
        for (auto& object : objects) {
            if (object->Active())
                busy.push_back(object.get());
        }
        for (T* object : busy)
            function(*object);
    }

    template <typename Function>
    void ForEachActive(Function&& function) const
    {
        for (const auto& object : objects) {
            if (object->Active())
                function(static_cast<const T&>(*object));
        }
    }

    [[nodiscard]] std::size_t InitialSize() const { return initialSize; }
    /// Every object made so far, idle or in use.
    [[nodiscard]] std::size_t Size() const { return objects.size(); }
    [[nodiscard]] std::size_t IdleCount() const { return instances.size(); }
    [[nodiscard]] std::size_t ActiveCount() const { return objects.size() - instances.size(); }

private:
    T& Create()
    {
        objects.push_back(factory());
        T& object = *objects.back();
        object.pool = this;
        return object;
    }

    Factory factory;
    std::size_t initialSize;
    std::vector<std::unique_ptr<T>> objects;
    std::vector<T*> instances; // the idle ones, last returned on top
};
