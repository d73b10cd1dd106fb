#pragma once
// The share sheet. There is none on this desktop: the text goes to the
// clipboard instead, and the answer says so.
//
// Channel "cindral/share" (module -> plugin):
//   "share"  {"text": text, "subject"?: text}
//            reply: {"status": "copied_to_clipboard"}; the subject is not
//            used (a clipboard has no subject).
// Errors: "invalid_argument" when the text is missing or empty;
// "not_available" when there is no clipboard.
// On X11 the clipboard's content lasts only while the program runs.

#include "cindral/engine/plugin_registrar.h"

namespace cindral::plugins {

inline constexpr const char* kSharePluginName = "SharePlugin";
inline constexpr const char* kShareChannel = engine::channels::kShare;

class SharePlugin : public engine::Plugin {
 public:
  explicit SharePlugin(engine::PluginRegistrar& registrar);
  ~SharePlugin() override;

 private:
  engine::PluginRegistrar& registrar_;
};

void registerSharePlugin(engine::PluginRegistrar& registrar);

}  // namespace cindral::plugins
