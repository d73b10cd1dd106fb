/*
 * Keeps text secrets in the desktop keychain and answers the module's read, write and delete
 * calls. Each valid call becomes a step in a queue, and the next step starts when the current one
 * runs its finished callback. Steps are chains of backend callbacks: each link either goes on with
 * next, or replies with an error and finishes. Beside the values, the plugin maintains a list of
 * their keys, cached in keys_ and stored as one more entry. The order of writes to values and list
 * matters, as deleteAll finds only what the list names.
 */
#include "credential_store/credential_store_plugin.h"

#include <qt6keychain/keychain.h>

#include <QFileInfo>

#include <utility>

namespace cindral::plugins {

namespace {

using Status = CredentialBackend::Status;
using Result = CredentialBackend::Result;

// Meant for results that are neither ok nor notFound; callers deal with those two first. Any
// status other than notAvailable comes out as "store_error".
engine::MethodError errorFor(const Result& result) {
  if (result.status == Status::notAvailable) {
    return engine::notAvailable("The credential store is not available: " + result.message);
  }
  return engine::MethodError{"store_error", "The credential store failed: " + result.message, nullptr};
}

// Where D-Bus finds the session bus: the variable, else the user's runtime folder.
bool sessionBusConfigured() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // This only looks for the socket's path; it does not try to connect.
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Narrows QtKeychain's errors to the four statuses the plugin acts on. For example, OtherError
// becomes failed when a session bus is configured, and notAvailable when there is none.
Result resultOf(const QKeychain::Job& job) {
  Result result;
  result.message = job.errorString().toStdString();
  switch (job.error()) {
    case QKeychain::NoError:
      result.status = Status::ok;
      break;
    case QKeychain::EntryNotFound:
      result.status = Status::notFound;
      break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      result.status = Status::notAvailable;
      break;
    default:
      // Without a session bus QtKeychain cannot reach any secret service.
      result.status = sessionBusConfigured() ? Status::failed : Status::notAvailable;
      if (result.status == Status::notAvailable) {
        result.message = "it needs a D-Bus session with a Secret Service (GNOME Keyring or KWallet): " + result.message;
      }
      break;
  }
  return result;
}

// Prepares a job but, despite its name, does not start it: the caller does, so that write can set
// its text first. The job deletes itself after finishing. If context is destroyed earlier, the
// connection goes with it and finished is not called.
template <typename JobType>
JobType* startJob(const QString& service, const std::string& key, QObject* context,
                  std::function<void(JobType&)> finished) {
  auto* job = new JobType(service);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(QString::fromStdString(key));
  // The signal carries the base class, and the cast back is valid because this connection belongs
  // to the one JobType object made above.
  QObject::connect(job, &QKeychain::Job::finished, context,
                   [finished = std::move(finished)](QKeychain::Job* done) { finished(*static_cast<JobType*>(done)); });
  return job;
}

}  // namespace

KeychainBackend::KeychainBackend(QString service) : service_(std::move(service)) {}

void KeychainBackend::read(const std::string& key, Done done) {
  auto* job = startJob<QKeychain::ReadPasswordJob>(service_, key, &context_, [done](QKeychain::ReadPasswordJob& job) {
    Result result = resultOf(job);
    if (result.status == Status::ok) result.value = job.textData().toStdString();
    done(std::move(result));
  });
  job->start();
}

void KeychainBackend::write(const std::string& key, const std::string& value, Done done) {
  auto* job = startJob<QKeychain::WritePasswordJob>(service_, key, &context_,
                                                    [done](QKeychain::WritePasswordJob& job) { done(resultOf(job)); });
  job->setTextData(QString::fromStdString(value));
  job->start();
}

void KeychainBackend::remove(const std::string& key, Done done) {
  auto* job = startJob<QKeychain::DeletePasswordJob>(service_, key, &context_,
                                                     [done](QKeychain::DeletePasswordJob& job) { done(resultOf(job)); });
  job->start();
}

CredentialStorePlugin::CredentialStorePlugin(engine::PluginRegistrar& registrar,
                                             std::unique_ptr<CredentialBackend> backend)
    : registrar_(registrar), backend_(std::move(backend)) {
  registrar_.setMethodHandler(kCredentialStoreChannel,
                              [this](const std::string& method, const engine::Json& args, engine::MethodReply reply) {
                                handle(method, args, std::move(reply));
                              });
}

// The handler captures this and must not outlive the plugin. Answers still pending in a
// KeychainBackend capture it too; they are disconnected when that backend is destroyed with the
// plugin.
CredentialStorePlugin::~CredentialStorePlugin() { registrar_.setMethodHandler(kCredentialStoreChannel, nullptr); }

// While a step is running the new one just waits, and the running step's finished callback gets to
// it.
void CredentialStorePlugin::enqueue(Step step) {
  queue_.push_back(std::move(step));
  if (!running_) runNext();
}

// Runs the front step and passes itself on as the finished callback. Each step must call that
// exactly once: without the call the queue stalls with running_ true, and a second call would
// start another step too early.
void CredentialStorePlugin::runNext() {
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  running_ = true;
  // The step leaves the queue before it runs, because a backend may answer at once, and then
  // finished pops the next entry from inside this call.
  Step step = std::move(queue_.front());
  queue_.pop_front();
  step([this] { runNext(); });
}

// Checks the arguments before queueing anything, so an invalid call is answered immediately, even
// while earlier calls are waiting. Only valid calls take a place in the queue.
void CredentialStorePlugin::handle(const std::string& method, const engine::Json& args, engine::MethodReply reply) {
  if (method != "read" && method != "write" && method != "delete" && method != "deleteAll") {
    reply(engine::notImplemented(kCredentialStoreChannel, method));
    return;
  }
  std::string key;
  std::string value;
  if (method != "deleteAll") {
    // The order of the tests matters: indexing a const Json is valid only on an object that has
    // the key.
    if (!args.is_object() || !args.contains("key") || !args["key"].is_string() ||
        args["key"].get<std::string>().empty()) {
      reply(engine::invalidArgument("\"key\" must be non-empty text."));
      return;
    }
    key = args["key"].get<std::string>();
    // Writing or deleting this entry through the channel would damage the list deleteAll depends
    // on.
    if (key == kKeyListKey) {
      reply(engine::invalidArgument("\"" + key + "\" is reserved for the credential store's own use."));
      return;
    }
  }
  if (method == "write") {
    if (!args.contains("value") || !args["value"].is_string()) {
      reply(engine::invalidArgument("\"value\" must be text."));
      return;
    }
    value = args["value"].get<std::string>();
  }

  if (method == "read") {
    enqueue([this, key, reply](std::function<void()> finished) {
      backend_->read(key, [reply, finished](Result result) {
        if (result.status == Status::ok) {
          reply(engine::Json(result.value));
        } else if (result.status == Status::notFound) {
          reply(engine::Json());
        } else {
          reply(errorFor(result));
        }
        // The reply goes out before finished starts the next step, so queued calls are answered in
        // their order.
        finished();
      });
    });
  } else if (method == "write") {
    // The key is listed before its value is written: a listed key without a
    // value does no harm, a value that deleteAll cannot find would.
    enqueue([this, key, value, reply](std::function<void()> finished) {
      auto writeValue = [this, key, value, reply, finished] {
        backend_->write(key, value, [reply, finished](Result result) {
          if (result.status == Status::ok) {
            reply(engine::Json());
          } else {
            reply(errorFor(result));
          }
          finished();
        });
      };
      withKeyList(reply, finished, [this, key, reply, finished, writeValue] {
        // insert reports false for a key already listed, so replacing a value needs one backend
        // write. A new key needs two: the list, then the value.
        if (!keys_->insert(key).second) {
          writeValue();
          return;
        }
        storeKeyList(reply, finished, writeValue);
      });
    });
  } else if (method == "delete") {
    enqueue([this, key, reply](std::function<void()> finished) {
      // The value goes first and the list entry after it. If the process stops in between, the
      // list names a key without a value, which is harmless. A value that was already absent still
      // has its key taken off the list.
      backend_->remove(key, [this, key, reply, finished](Result result) {
        if (result.status != Status::ok && result.status != Status::notFound) {
          reply(errorFor(result));
          finished();
          return;
        }
        withKeyList(reply, finished, [this, key, reply, finished] {
          // Nothing was erased, so the stored list is already right and need not be written.
          if (keys_->erase(key) == 0) {
            reply(engine::Json());
            finished();
            return;
          }
          storeKeyList(reply, finished, [reply, finished] {
            reply(engine::Json());
            finished();
          });
        });
      });
    });
  } else {
    enqueue([this, reply](std::function<void()> finished) {
      withKeyList(reply, finished, [this, reply, finished] {
        // This is a copy, because removeEach empties its deque while keys_ has to stay whole until
        // every value is gone. If one removal fails, a later deleteAll goes through all the keys
        // again, and those already removed pass as notFound.
        auto keys = std::make_shared<std::deque<std::string>>(keys_->begin(), keys_->end());
        removeEach(keys, reply, finished, [this, reply, finished] {
          keys_->clear();
          storeKeyList(reply, finished, [reply, finished] {
            reply(engine::Json());
            finished();
          });
        });
      });
    });
  }
}

// On failure next is not called at all, and keys_ stays unset, so the next call that needs the
// list reads it again. reply and finished arrive as references but are captured by copy, because
// the backend may answer after the caller has returned.
void CredentialStorePlugin::withKeyList(const engine::MethodReply& reply, const std::function<void()>& finished,
                                        std::function<void()> next) {
  if (keys_) {
    next();
    return;
  }
  backend_->read(kKeyListKey, [this, reply, finished, next](Result result) {
    std::set<std::string> keys;
    if (result.status == Status::ok) {
      // With exceptions turned off, malformed text parses to a discarded value, which is not an
      // array. Broken JSON and valid JSON of another type therefore both end in the error below,
      // rather than being taken for an empty list, which would lose track of stored keys.
      const engine::Json list = engine::Json::parse(result.value, nullptr, false);
      if (!list.is_array()) {
        reply(engine::MethodError{"store_error", "The credential store's list of keys is unreadable.", nullptr});
        finished();
        return;
      }
      for (const auto& item : list) {
        // Items that are not text are skipped and duplicates merge: ["a", 1, "a"] gives one key,
        // "a".
        if (item.is_string()) keys.insert(item.get<std::string>());
      }
    } else if (result.status != Status::notFound) {
      reply(errorFor(result));
      finished();
      return;
    }
    // A notFound answer also arrives here, with an empty set: no list has been stored yet.
    keys_ = std::move(keys);
    next();
  });
}

// Writes the whole of keys_, so callers change the set first. keys_ must already be loaded, which
// withKeyList ensures.
void CredentialStorePlugin::storeKeyList(const engine::MethodReply& reply, const std::function<void()>& finished,
                                         std::function<void()> next) {
  auto stored = [reply, finished, next](Result result) {
    if (result.status != Status::ok && result.status != Status::notFound) {
      reply(errorFor(result));
      finished();
      return;
    }
    next();
  };
  // An empty list is stored as no entry at all. That is why stored accepts notFound: the entry may
  // never have existed.
  if (keys_->empty()) {
    backend_->remove(kKeyListKey, stored);
    return;
  }
  engine::Json list = engine::Json::array();
  for (const std::string& key : *keys_) list.push_back(key);
  // The set keeps the keys sorted and unique, so "b" and "a" are stored as ["a","b"].
  backend_->write(kKeyListKey, list.dump(), stored);
}

// Removes one key per backend answer and then calls itself for the rest, so removals do not
// overlap. The deque is shared because it must survive from one callback to the next. The first
// real failure ends the chain, leaving the remaining keys untouched.
void CredentialStorePlugin::removeEach(std::shared_ptr<std::deque<std::string>> keys,
                                       const engine::MethodReply& reply, const std::function<void()>& finished,
                                       std::function<void()> next) {
  if (keys->empty()) {
    next();
    return;
  }
  const std::string key = keys->front();
  keys->pop_front();
  backend_->remove(key, [this, keys, reply, finished, next](Result result) {
    if (result.status != Status::ok && result.status != Status::notFound) {
      reply(errorFor(result));
      finished();
      return;
    }
    removeEach(keys, reply, finished, next);
  });
}

void registerCredentialStorePlugin(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(
      std::make_unique<CredentialStorePlugin>(registrar, std::make_unique<KeychainBackend>(QStringLiteral("Cindral"))));
}

}  // namespace cindral::plugins
