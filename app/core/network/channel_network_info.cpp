/*
 * Answers whether the device is online by asking a channel for its connection kinds, and turns the
 * kinds sent on a second channel into a stream of booleans. A small awaitable adapts the
 * callback-style channel call to co_await. Both paths reduce the JSON list the same way. The
 * status handler and the streams share one state object, which the handler holds only weakly so
 * that the host does not keep it alive.
 */
#include "core/network/channel_network_info.h"

#include <coroutine>
#include <optional>
#include <utility>

#include "cindral/engine/module_api.h"

namespace cindral {

namespace {

QStringList kindsOf(const engine::Json& value) {
  QStringList kinds;
  // A value that is not an array gives an empty list, which later reads as offline; items that are
  // not strings are skipped.
  if (!value.is_array()) return kinds;
  for (const auto& item : value) {
    if (item.is_string()) kinds << QString::fromStdString(item.get<std::string>());
  }
  return kinds;
}

// Awaits one reply of a channel call (it may come at once or later).
class ChannelCall {
 public:
  ChannelCall(engine::EngineHost& host, std::string channel, std::string method)
      : host_(host), channel_(std::move(channel)), method_(std::move(method)) {}

  bool await_ready() {
    // A reply that comes within this call finds no waiter and only stores the result, so the
    // coroutine goes on without suspending. A later one resumes the handle left by await_suspend;
    // the exchange clears it first, so it is resumed at most once.
    host_.invokeMethod(channel_, method_, nullptr, [shared = shared_](engine::MethodResult result) {
      shared->result = std::move(result);
      if (auto waiter = std::exchange(shared->waiter, {})) waiter.resume();
    });
    return shared_->result.has_value();
  }
  void await_suspend(std::coroutine_handle<> waiter) { shared_->waiter = waiter; }
  engine::MethodResult await_resume() { return std::move(*shared_->result); }

 private:
  struct Shared {
    std::optional<engine::MethodResult> result;
    std::coroutine_handle<> waiter;
  };
  engine::EngineHost& host_;
  std::string channel_;
  std::string method_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace

bool anyConnection(const QStringList& kinds) {
  for (const QString& kind : kinds) {
    if (kind != u"none") return true;
  }
  return false;
}

struct ChannelNetworkInfo::State {
  StreamController<bool> changes;
};

ChannelNetworkInfo::ChannelNetworkInfo(engine::EngineHost& host) : host_(host), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  host_.setMethodHandler(kStatusChannel, [weak](const std::string& method, const engine::Json& args,
                                                engine::MethodReply reply) {
    if (method != "changed") {
      reply(engine::notImplemented(kStatusChannel, method));
      return;
    }
    // The sender gets its reply first, even when the state is already gone.
    reply(engine::Json(nullptr));
    if (auto state = weak.lock()) state->changes.add(anyConnection(kindsOf(args)));
  });
}

ChannelNetworkInfo::~ChannelNetworkInfo() { host_.setMethodHandler(kStatusChannel, nullptr); }

QCoro::Task<bool> ChannelNetworkInfo::isConnected() {
  ChannelCall call(host_, kChannel, "check");
  engine::MethodResult result = co_await call;
  // A JSON null still counts as an answer and gives offline; only a result that holds no JSON
  // falls through to true.
  if (const auto* value = std::get_if<engine::Json>(&result)) co_return anyConnection(kindsOf(*value));
  co_return true;
}

Stream<bool> ChannelNetworkInfo::onStatusChange() {
  Stream<bool> source = state_->changes.stream();
  return Stream<bool>::fromSubscribe([source](StreamSink<bool> sink) {
    auto last = std::make_shared<std::optional<bool>>();
    auto subscription = std::make_shared<StreamSubscription>(source.listen(
        [sink, last](const bool& online) {
          // An empty optional equals neither true nor false, so the first value passes. The inputs
          // true, true, false, false then give true, false.
          if (*last == online) return;
          *last = online;
          sink.add(online);
        },
        [sink](std::exception_ptr e) { sink.addError(e); }, [sink] { sink.close(); }));
    return [subscription] { subscription->cancel(); };
  });
}

}  // namespace cindral
