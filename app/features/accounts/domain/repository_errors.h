#pragma once
// The failures the ledger repositories raise before or inside a write; their
// messages are the user-facing (Chinese) texts.

#include <stdexcept>
#include <string>

namespace cindral::ledger {

// An operation that cannot go on in the state found (a row that cannot be
// read back after its write, for example).
class RepositoryStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An argument refused before anything is written.
class RepositoryArgumentError : public std::invalid_argument {
 public:
  RepositoryArgumentError(std::string argument, std::string invalidValue, const std::string& message)
      : std::invalid_argument(message), argument_(std::move(argument)), invalidValue_(std::move(invalidValue)) {}
  const std::string& argument() const noexcept { return argument_; }
  const std::string& invalidValue() const noexcept { return invalidValue_; }

 private:
  std::string argument_;
  std::string invalidValue_;
};

}  // namespace cindral::ledger
