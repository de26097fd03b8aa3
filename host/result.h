// Errors as values: a host operation answers a value or an English message for the page.
// Nothing here throws; callers test ok() before they touch value().
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace talvo {

struct Error {
    std::string message;
};

inline Error fail(std::string message) {
    return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_).message; }
    Error take_error() && { return std::get<1>(std::move(v_)); }

  private:
    std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
    return Status(Unit{});
}

}  // namespace talvo

// Unwraps a Result into `var`, or returns its error from the enclosing function.
#define TALVO_CONCAT_INNER(a, b) a##b
#define TALVO_CONCAT(a, b) TALVO_CONCAT_INNER(a, b)
#define TALVO_TRY_IMPL(tmp, var, expr)                 \
    auto tmp = (expr);                                 \
    if (!tmp.ok()) return std::move(tmp).take_error(); \
    var = std::move(tmp).value()
#define TALVO_TRY(var, expr) TALVO_TRY_IMPL(TALVO_CONCAT(talvo_try_, __LINE__), var, expr)
#define TALVO_CHECK(expr)                                                    \
    do {                                                                     \
        auto talvo_check_ = (expr);                                          \
        if (!talvo_check_.ok()) return std::move(talvo_check_).take_error(); \
    } while (0)
