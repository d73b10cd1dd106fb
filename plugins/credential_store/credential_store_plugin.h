#pragma once
// The operating system's credential store: small secrets as text by key.
//
// Channel "cindral/credential_store" (module -> plugin):
//   "read"       {"key": text}                 reply: the value, or null when there is none
//   "write"      {"key": text, "value": text}  reply: null; replaces any value
//   "delete"     {"key": text}                 reply: null, also when there was none
//   "deleteAll"  {}                            reply: null; removes every key written here
// Errors: "invalid_argument" (a missing or empty key, a value that is not
// text, the reserved key below); "not_available" when there is no secret
// service; "store_error" for any other failure, with the store's message.
// Calls run one at a time, in the order they arrive.
//
// The program's store is the desktop's Secret Service (GNOME Keyring,
// KWallet) through QtKeychain, under the service name "Cindral"; it needs a
// D-Bus session. It never falls back to a plain file. The keychain cannot
// list its entries, so the plugin keeps the list of its keys in one more
// entry, kKeyListKey, for "deleteAll".

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>

#include "cindral/engine/plugin_registrar.h"

namespace cindral::plugins {

inline constexpr const char* kCredentialStorePluginName = "CredentialStorePlugin";
inline constexpr const char* kCredentialStoreChannel = engine::channels::kCredentialStore;
inline constexpr const char* kKeyListKey = "cindral.credential_store.keys";

// Where the values live. Calls may answer at once or later, on the UI thread.
class CredentialBackend {
 public:
  enum class Status { ok, notFound, notAvailable, failed };
  struct Result {
    Status status = Status::ok;
    std::string value;    // read: the value when ok
    std::string message;  // notAvailable / failed: what the store said
  };
  using Done = std::function<void(Result)>;

  virtual ~CredentialBackend() = default;
  virtual void read(const std::string& key, Done done) = 0;
  virtual void write(const std::string& key, const std::string& value, Done done) = 0;
  // notFound when there was nothing to remove.
  virtual void remove(const std::string& key, Done done) = 0;
};

// The desktop's Secret Service through QtKeychain.
class KeychainBackend : public CredentialBackend {
 public:
  explicit KeychainBackend(QString service);
  void read(const std::string& key, Done done) override;
  void write(const std::string& key, const std::string& value, Done done) override;
  void remove(const std::string& key, Done done) override;

 private:
  QString service_;
  QObject context_;  // drops pending answers with the backend
};

class CredentialStorePlugin : public engine::Plugin {
 public:
  CredentialStorePlugin(engine::PluginRegistrar& registrar, std::unique_ptr<CredentialBackend> backend);
  ~CredentialStorePlugin() override;

 private:
  using Step = std::function<void(std::function<void()> finished)>;
  void enqueue(Step step);
  void runNext();
  void handle(const std::string& method, const engine::Json& args, engine::MethodReply reply);
  // Loads the key list once; calls next with false (and replies) on failure.
  // The steps below answer the call themselves and run finished when they
  // fail; on success they go on with next.
  void withKeyList(const engine::MethodReply& reply, const std::function<void()>& finished,
                   std::function<void()> next);
  void storeKeyList(const engine::MethodReply& reply, const std::function<void()>& finished,
                    std::function<void()> next);
  void removeEach(std::shared_ptr<std::deque<std::string>> keys, const engine::MethodReply& reply,
                  const std::function<void()>& finished, std::function<void()> next);

  engine::PluginRegistrar& registrar_;
  std::unique_ptr<CredentialBackend> backend_;
  std::deque<Step> queue_;
  bool running_ = false;
  std::optional<std::set<std::string>> keys_;  // loaded on first need
};

void registerCredentialStorePlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
