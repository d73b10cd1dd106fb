#pragma once
// Fakes and helpers shared by the network, error and diagnostics tests.

#include <QCoroTask>
#include <QCoroTimer>
#include <QHash>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "core/config/app_environment.h"
#include "core/logging/app_logger.h"
#include "core/logging/log_capture.h"
#include "core/logging/root_logger.h"
#include "core/network/http_client.h"
#include "core/network/network_info.h"
#include "core/security_storage/secure_storage_service.h"
#include "support/wait_task.h"

namespace cindral::testing {

// Test requests go to 127.0.0.1 only, whatever proxy the machine names.
inline void useNoProxy() {
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// Records every log record published while it lives (all levels), with the
// lookups the network tests use.
class NetworkLogCapture : public LogCapture {
 public:
  QStringList at(LogLevel level) const { return messagesAt(level); }
  QStringList all() const { return messages(); }
  QStringList containing(QStringView part) const {
    QStringList out;
    for (const LogRecord& r : records()) {
      if (r.message.contains(part)) out << r.message;
    }
    return out;
  }
};

class FakeNetworkInfo final : public NetworkInfo {
 public:
  explicit FakeNetworkInfo(bool online = true) : online_(online) {}
  QCoro::Task<bool> isConnected() override {
    ++checks;
    co_return online_;
  }
  Stream<bool> onStatusChange() override { return changes_.stream(); }
  void setOnline(bool online) {
    online_ = online;
    changes_.add(online);
  }
  int checks = 0;

 private:
  bool online_;
  StreamController<bool> changes_;
};

class FakeSecureStorage final : public SecureStorageReader {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    if (auto it = values.find(key); it != values.end()) co_return QString(*it);
    co_return std::nullopt;
  }
  QHash<QString, QString> values;
  int reads = 0;
};

inline AppLogger networkLogger() { return AppLogger::named(QStringLiteral("Cindral.网络")); }

inline AppEnv testEnv(const QString& baseUrl, AppEnvironment environment = AppEnvironment::dev) {
  return AppEnv{environment, baseUrl};
}

// The call's response, or the HttpClientException it failed with.
struct Outcome {
  std::optional<HttpResponse> response;
  std::optional<HttpClientException> error;
  std::exception_ptr other;
};

inline Outcome await(QCoro::Task<HttpResponse> task) {
  Outcome out;
  try {
    out.response = waitTask(std::move(task));
  } catch (const HttpClientException& e) {
    out.error = e;
  } catch (...) {
    out.other = std::current_exception();
  }
  return out;
}

// Runs the event loop for a moment (lets detached work settle).
inline void spin(std::chrono::milliseconds ms) { waitTask(QCoro::sleepFor(ms)); }

}  // namespace cindral::testing

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
