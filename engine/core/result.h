#pragma once

#include <string>
#include <utility>
#include <variant>

/// A failure with a message that says what and where (file, URL, key); errors from C
/// libraries and bad outside data are converted into this at the adapter that meets them.
struct Error {
    std::string message;
};

/// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : state(std::in_place_index<1>, std::move(error))
    {
    }

    [[nodiscard]] bool Ok() const { return state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    [[nodiscard]] T& Value() & { return std::get<0>(state); }
    [[nodiscard]] const T& Value() const& { return std::get<0>(state); }
    [[nodiscard]] T&& Value() && { return std::get<0>(std::move(state)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    [[nodiscard]] const Error& GetError() const { return std::get<1>(state); }

private:
    std::variant<T, Error> state;
};

/// Success without a value, or the error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : error(std::move(error))
        , failed(true)
    {
    }

    [[nodiscard]] bool Ok() const { return !failed; }
    explicit operator bool() const { return Ok(); }
    [[nodiscard]] const Error& GetError() const { return error; }

private:
    Error error;
    bool failed = false;
};
