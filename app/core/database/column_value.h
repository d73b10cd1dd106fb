#pragma once
// ColumnValue<T>: one member of a companion. Absent (the write leaves the
// column alone), present with a value, present null (writes NULL), or present
// as an SQL expression written into the statement as it stands.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace cindral::db {

template <class T>
class ColumnValue {
 public:
  enum class State : unsigned char { Absent, Value, Null, Expression };

  ColumnValue() = default;  // absent

  // Present with a value; implicit so that `c.name = "x"` reads naturally.
  template <class U = T>
    requires(std::is_convertible_v<U &&, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, ColumnValue> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
  ColumnValue(U&& value) : state_(State::Value), value_(std::forward<U>(value)) {}  // NOLINT

  // Present null.
  ColumnValue(std::nullopt_t) : state_(State::Null) {}  // NOLINT

  // Present: the value, or null when empty.
  ColumnValue(std::optional<T> value)  // NOLINT
      : state_(value ? State::Value : State::Null), value_(std::move(value)) {}

  static ColumnValue absent() { return ColumnValue(); }
  static ColumnValue null() { return ColumnValue(std::nullopt); }
  // An SQL expression such as "version + 1"; never validated.
  static ColumnValue sql(std::string expression) {
    ColumnValue v;
    v.state_ = State::Expression;
    v.expression_ = std::make_shared<const std::string>(std::move(expression));
    return v;
  }

  State state() const noexcept { return state_; }
  bool present() const noexcept { return state_ != State::Absent; }
  bool isNull() const noexcept { return state_ == State::Null; }
  bool hasValue() const noexcept { return state_ == State::Value; }
  bool isExpression() const noexcept { return state_ == State::Expression; }

  const T& value() const {
    if (state_ != State::Value) throw std::logic_error("ColumnValue holds no value");
    return *value_;
  }
  // The value, or nothing when absent, null or an expression.
  const std::optional<T>& optional() const noexcept { return value_; }
  const std::string& expression() const {
    if (state_ != State::Expression) throw std::logic_error("ColumnValue holds no expression");
    return *expression_;
  }

  friend bool operator==(const ColumnValue& a, const ColumnValue& b) {
    if (a.state_ != b.state_) return false;
    switch (a.state_) {
      case State::Absent:
      case State::Null: return true;
      case State::Value: return *a.value_ == *b.value_;
      case State::Expression: return *a.expression_ == *b.expression_;
    }
    return false;
  }

 private:
  State state_ = State::Absent;
  std::optional<T> value_;
  std::shared_ptr<const std::string> expression_;
};

}  // namespace cindral::db
