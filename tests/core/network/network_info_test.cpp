// NetworkInfo over the connectivity plugin's channels, with a fake host.
#include <map>

#include "cindral/engine/module_api.h"
#include "core/network/channel_network_info.h"
#include "core/network/support/network_test_support.h"

namespace cindral {
namespace {

using engine::Json;

// Stands in for the engine: it records outgoing calls, answers them from one settable value, and
// keeps the registered handlers so that a test can play the plugin's side.
class FakeHost final : public engine::EngineHost {
 public:
  QQmlEngine& qmlEngine() override { throw std::logic_error("no QML engine here"); }
  QQuickWindow& view() override { throw std::logic_error("no view here"); }
  void setRootItem(QQuickItem*) override {}

  void invokeMethod(const std::string& channel, const std::string& method, const Json& args,
                    engine::MethodReply reply) override {
    calls.push_back(channel + " " + method);
    // The reply runs before invokeMethod returns, so code under test must cope with an answer that
    // arrives synchronously.
    reply(answer);
  }
  void setMethodHandler(const std::string& channel, engine::MethodHandler handler) override {
    // An empty handler means unregister. Erasing the entry lets a test check with count() that
    // nothing stays registered.
    if (handler) {
      handlers[channel] = std::move(handler);
    } else {
      handlers.erase(channel);
    }
  }
  // What the plugin does on a change.
  void sendStatus(const Json& kinds) {
    // at() throws when no handler is registered, so this may be called only while something
    // listens on the status channel.
    handlers.at("cindral/connectivity/status")("changed", kinds, [](engine::MethodResult) {});
  }

  engine::MethodResult answer = Json::array({"wifi"});
  std::vector<std::string> calls;
  std::map<std::string, engine::MethodHandler> handlers;
};

TEST(ChannelNetworkInfo, AsksTheConnectivityChannel) {
  FakeHost host;
  ChannelNetworkInfo info(host);
  // Any kind other than "none" counts as online, even next to "none", and an empty list counts as
  // offline. An error reply counts as online, so a missing plugin does not block requests.
  const std::vector<std::pair<engine::MethodResult, bool>> cases{
      {Json::array({"wifi"}), true},
      {Json::array({"none"}), false},
      {Json::array({"none", "ethernet"}), true},
      {Json::array(), false},
      {engine::MethodError{"not_implemented", "no plugin", nullptr}, true},
  };
  for (const auto& [answer, connected] : cases) {
    host.answer = answer;
    EXPECT_EQ(testing::waitTask(info.isConnected()), connected);
  }
  EXPECT_EQ(host.calls.front(), "cindral/connectivity check");
}

TEST(ChannelNetworkInfo, StatusChangesAreDistinctPerListenerAndStopWithTheInfo) {
  FakeHost host;
  std::vector<bool> seen;
  {
    // The inner scope ends the info before the handler check at the end, while seen outlives it.
    ChannelNetworkInfo info(host);
    StreamSubscription sub = info.onStatusChange().listen([&](const bool& online) { seen.push_back(online); });
    host.sendStatus(Json::array({"wifi"}));
    host.sendStatus(Json::array({"ethernet"}));  // still online: dropped
    host.sendStatus(Json::array({"none"}));
    host.sendStatus(Json::array({"none"}));
    host.sendStatus(Json::array({"mobile"}));
    std::vector<bool> late;
    StreamSubscription lateSub = info.onStatusChange().listen([&](const bool& online) { late.push_back(online); });
    // The first listener already saw online from "mobile", so it drops this one. The late listener
    // has no earlier value and receives true, which shows that repeats are filtered per listener
    // and not at the source.
    host.sendStatus(Json::array({"wifi"}));
    EXPECT_EQ(late, std::vector<bool>({true}));
  }
  EXPECT_EQ(seen, std::vector<bool>({true, false, true}));
  // The host outlives the info, so a handler left behind would point at a destroyed object.
  EXPECT_EQ(host.handlers.count("cindral/connectivity/status"), 0u);
}

}  // namespace
}  // namespace cindral
