// A value or an error text: the one error style inside the program.
// GErrors and errno values become a Result where they occur.
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace lumora {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : ok_(false), error_(std::move(error.message)) {}
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

}  // namespace lumora

// Passes a failure up in one line: `LUMORA_TRY(step());` returns the error
// from the enclosing function, which must itself return a Result.
#define LUMORA_TRY(expr)                                                                                           \
  do {                                                                                                             \
    if (auto lumora_try_result_ = (expr); !lumora_try_result_) return ::lumora::Error{lumora_try_result_.error()}; \
  } while (0)

// Like LUMORA_TRY, but binds the value: `LUMORA_TRY_ASSIGN(url, parse(text));`
#define LUMORA_TRY_ASSIGN(name, expr)                                  \
  auto name##_result_ = (expr);                                        \
  if (!name##_result_) return ::lumora::Error{name##_result_.error()}; \
  auto name = std::move(*name##_result_)  // NOLINT(bugprone-macro-parentheses): a declared name takes none
