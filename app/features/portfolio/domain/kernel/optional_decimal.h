#pragma once
// OptionalDecimal: an optional decimal in 10 bytes, read like
// std::optional<Decimal>. A compiled ledger holds a dozen optional figures
// per event, nearly all absent or of small coefficients; std::optional
// takes 32 bytes for each. A value whose coefficient fits 64 bits (and
// whose scale is at most 127) is held inline and comes back with the same
// coefficient and scale; any other is held on the heap. It is aligned to a
// byte, so several pack beside the small members of a record.

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "core/money/decimal.h"

namespace cindral::kernel {

class OptionalDecimal {
 public:
  OptionalDecimal() noexcept = default;
  OptionalDecimal(std::nullopt_t) noexcept {}                           // NOLINT(google-explicit-constructor)
  OptionalDecimal(const Decimal& value) { set(value); }                  // NOLINT(google-explicit-constructor)
  OptionalDecimal(const std::optional<Decimal>& value) {                 // NOLINT(google-explicit-constructor)
    if (value) set(*value);
  }
  OptionalDecimal(const OptionalDecimal& o) : scale_(o.scale_), state_(o.state_) {
    std::memcpy(bits_, o.bits_, sizeof bits_);
    if (state_ == State::big) setBig(new Decimal(*o.big()));
  }
  OptionalDecimal(OptionalDecimal&& o) noexcept : scale_(o.scale_), state_(o.state_) {
    std::memcpy(bits_, o.bits_, sizeof bits_);
    o.state_ = State::none;
  }
  OptionalDecimal& operator=(const OptionalDecimal& o) {
    if (this != &o) {
      OptionalDecimal copy(o);
      swap(copy);
    }
    return *this;
  }
  OptionalDecimal& operator=(OptionalDecimal&& o) noexcept {
    OptionalDecimal taken(std::move(o));
    swap(taken);
    return *this;
  }
  OptionalDecimal& operator=(const Decimal& value) {
    reset();
    set(value);
    return *this;
  }
  OptionalDecimal& operator=(const std::optional<Decimal>& value) {
    reset();
    if (value) set(*value);
    return *this;
  }
  OptionalDecimal& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~OptionalDecimal() { reset(); }

  bool has_value() const noexcept { return state_ != State::none; }
  explicit operator bool() const noexcept { return has_value(); }
  // The value (a copy: it may be held in compact form).
  Decimal operator*() const {
    return state_ == State::big ? *big() : Decimal::fromScaled64(static_cast<std::int64_t>(bits()), scale_);
  }
  Decimal value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  Decimal value_or(const Decimal& otherwise) const { return has_value() ? **this : otherwise; }
  // opt->isPositive() and the like read a copy of the value.
  struct Arrow {
    Decimal value;
    const Decimal* operator->() const noexcept { return &value; }
  };
  Arrow operator->() const { return Arrow{**this}; }
  void reset() noexcept {
    if (state_ == State::big) delete big();
    state_ = State::none;
  }
  operator std::optional<Decimal>() const {  // NOLINT(google-explicit-constructor)
    return has_value() ? std::optional<Decimal>(**this) : std::nullopt;
  }

  friend bool operator==(const OptionalDecimal& a, const OptionalDecimal& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a.has_value()) return true;
    if (a.state_ == State::small && b.state_ == State::small && a.scale_ == b.scale_) {
      return a.bits() == b.bits();
    }
    return *a == *b;
  }
  friend bool operator==(const OptionalDecimal& a, const Decimal& b) { return a.has_value() && *a == b; }
  friend bool operator==(const OptionalDecimal& a, const std::optional<Decimal>& b) {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }
  friend bool operator==(const OptionalDecimal& a, std::nullopt_t) noexcept { return !a.has_value(); }

 private:
  enum class State : std::uint8_t { none, small, big };
  void set(const Decimal& value) {
    const std::optional<std::int64_t> c = value.coefficient64();
    if (c && value.scale() >= 0 && value.scale() <= 127) {
      setBits(static_cast<std::uint64_t>(*c));
      scale_ = static_cast<std::int8_t>(value.scale());
      state_ = State::small;
    } else {
      setBig(new Decimal(value));
      state_ = State::big;
    }
  }
  std::uint64_t bits() const noexcept {
    std::uint64_t b;
    std::memcpy(&b, bits_, sizeof b);
    return b;
  }
  void setBits(std::uint64_t b) noexcept { std::memcpy(bits_, &b, sizeof b); }
  Decimal* big() const noexcept { return reinterpret_cast<Decimal*>(static_cast<std::uintptr_t>(bits())); }
  void setBig(Decimal* d) noexcept { setBits(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(d))); }
  void swap(OptionalDecimal& o) noexcept {
    unsigned char b[sizeof bits_];
    std::memcpy(b, bits_, sizeof b);
    std::memcpy(bits_, o.bits_, sizeof b);
    std::memcpy(o.bits_, b, sizeof b);
    std::swap(scale_, o.scale_);
    std::swap(state_, o.state_);
  }

  unsigned char bits_[8] = {};  // the coefficient, or the heap value's address
  std::int8_t scale_ = 0;
  State state_ = State::none;
};

static_assert(sizeof(OptionalDecimal) == 10 && alignof(OptionalDecimal) == 1);

}  // namespace cindral::kernel
