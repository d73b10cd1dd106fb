// A small application module for the engine and runner tests. It answers on
// the channel "test/module":
//   "arguments"   reply: the argv the entry point received
//   "setRoot"     sets an empty root item; reply: null
//   "setStartup"  sets an empty start-up item named "startup"; reply: null
//   "callPlugin"  {"channel", "method", "args"}: calls a plugin through the
//                 host and replies with its answer ({"result": ...} or
//                 {"error": code})
#include <string>
#include <vector>

#include <QQuickItem>

#include "cindral/engine/module_api.h"

using cindral::engine::EngineHost;
using cindral::engine::Json;
using cindral::engine::MethodError;
using cindral::engine::MethodReply;
using cindral::engine::MethodResult;

namespace {

std::vector<std::string> received;

}  // namespace

extern "C" __attribute__((visibility("default"))) int cindral_module_main(EngineHost* host, int argc,
                                                                           const char* const* argv) {
  received.assign(argv, argv + argc);
  host->setMethodHandler("test/module", [host](const std::string& method, const Json& args, MethodReply reply) {
    if (method == "arguments") {
      Json list = Json::array();
      for (const std::string& argument : received) list.push_back(argument);
      reply(list);
    } else if (method == "setRoot") {
      auto* item = new QQuickItem();
      host->setRootItem(item);
      reply(Json());
    } else if (method == "setStartup") {
      auto* item = new QQuickItem();
      item->setObjectName("startup");
      host->setStartupItem(item);
      reply(Json());
    } else if (method == "callPlugin") {
      host->invokeMethod(args["channel"].get<std::string>(), args["method"].get<std::string>(), args["args"],
                         [reply](MethodResult result) {
                           if (auto* value = std::get_if<Json>(&result)) {
                             reply(Json{{"result", *value}});
                           } else {
                             reply(Json{{"error", std::get<MethodError>(result).code}});
                           }
                         });
    } else {
      reply(cindral::engine::notImplemented("test/module", method));
    }
  });
  return 0;
}

extern "C" __attribute__((visibility("default"))) int cindral_test_failing_main(EngineHost*, int,
                                                                                 const char* const*) {
  return 3;
}
