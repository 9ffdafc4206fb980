#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantory {

// A failure with the full English sentence that describes it.
struct Error {
    std::string message;
    int code = 0;  // a system status where one exists (errno, a sound-server status)
    std::string domain;  // whose codes `code` counts in, when not the system's ("Vantory.CameraDiagnostic")
    Error() = default;
    explicit Error(std::string m, int c = 0, std::string d = {}) : message(std::move(m)), code(c), domain(std::move(d)) {}
};

// Success with a value, or an Error.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(v_); }
private:
    std::variant<T, Error> v_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : e_(std::move(error)) {}
    static Result success() { return Result(); }
    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *e_; }
private:
    std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace vantory
