#pragma once
// A credential store in memory, for tests only: it never reaches the program.

#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "credential_store/credential_store_plugin.h"

namespace cindral::testing {

class InMemoryCredentialBackend : public plugins::CredentialBackend {
 public:
  std::map<std::string, std::string> entries;
  // Every call fails with this status while set.
  std::optional<Status> failure;
  std::string failureMessage = "simulated failure";
  // Answers on a later turn of the event loop, as the real store does.
  bool answerLater = false;

  void read(const std::string& key, Done done) override {
    answer(std::move(done), [this, key] {
      auto found = entries.find(key);
      if (found == entries.end()) return Result{Status::notFound, {}, {}};
      return Result{Status::ok, found->second, {}};
    });
  }
  void write(const std::string& key, const std::string& value, Done done) override {
    answer(std::move(done), [this, key, value] {
      entries[key] = value;
      return Result{};
    });
  }
  void remove(const std::string& key, Done done) override {
    answer(std::move(done), [this, key] {
      return entries.erase(key) ? Result{} : Result{Status::notFound, {}, {}};
    });
  }

 private:
  template <typename Operation>
  void answer(Done done, Operation operation) {
    auto run = [this, done = std::move(done), operation] {
      if (failure) {
        done(Result{*failure, {}, failureMessage});
        return;
      }
      done(operation());
    };
    if (answerLater) {
      QTimer::singleShot(0, &context_, run);
    } else {
      run();
    }
  }

  QObject context_;
};

}  // namespace cindral::testing
