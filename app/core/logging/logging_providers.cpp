#include "core/logging/logging_providers.h"

#include "core/logging/log_pipeline.h"

namespace cindral {

std::shared_ptr<LogHistory> currentOrStandaloneLogHistory() {
  if (auto pipeline = LogPipeline::current()) return pipeline->history();
  LogHistoryOptions options;
  options.maxEntries = 200;
  options.consoleEcho = false;
  return std::make_shared<LogHistory>(std::move(options));
}

}  // namespace cindral
