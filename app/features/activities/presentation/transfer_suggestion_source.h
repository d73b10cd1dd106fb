#pragma once
// Where the transfer review page gets its suggested pairs. The transfer
// linker gives them; until it is wired, no source is given and the route
// keeps its placeholder page.

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"

namespace cindral::activities {

// One suggested pair; groupId is "link:<transfer-out id>:<transfer-in id>".
struct TransferLink {
  std::string groupId;
  std::string transferOutId;
  std::string transferInId;
  friend bool operator==(const TransferLink&, const TransferLink&) = default;
};

class TransferSuggestionSource {
 public:
  virtual ~TransferSuggestionSource() = default;
  // Pairs of posted, ungrouped legs, in the order of their transfer-out legs.
  virtual QCoro::Task<std::vector<TransferLink>> suggest() = 0;
};

// Nothing until the transfer linker is wired in.
extern const Provider<std::shared_ptr<TransferSuggestionSource>> transferSuggestionSourceProvider;

}  // namespace cindral::activities
