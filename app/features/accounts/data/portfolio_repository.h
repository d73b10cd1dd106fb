#pragma once
// PortfolioRepository: the portfolios that group accounts, with the one
// default portfolio that accounts without a portfolio count to. The default
// flag changes record nothing in the outbox; everything else does.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/portfolio_records.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::accounts {

class PortfolioRepository {
 public:
  PortfolioRepository(std::shared_ptr<db::AppDatabase> database,
                      std::shared_ptr<const sync::SyncOutboxService> outbox);

  // Live portfolios by sort order, then creation time.
  Stream<std::vector<db::PortfolioRecord>> watchAll() const;
  QCoro::Task<std::vector<db::PortfolioRecord>> getAll() const;
  // "组合创建失败" when the new row cannot be read back.
  QCoro::Task<db::PortfolioRecord> create(std::string name, std::optional<std::string> description = std::nullopt,
                                          std::optional<std::string> color = std::nullopt,
                                          bool isDefault = false) const;
  QCoro::Task<void> updatePortfolio(std::string id, std::string name, std::optional<std::string> description,
                                    std::optional<std::string> color) const;
  // The default portfolio and unknown ids are left alone.
  QCoro::Task<void> remove(std::string id) const;
  // The flagged portfolio; else creates "默认组合" or flags the first one.
  QCoro::Task<db::PortfolioRecord> ensureDefault() const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

extern const Provider<std::shared_ptr<PortfolioRepository>> portfolioRepositoryProvider;
extern const StreamProvider<std::vector<db::PortfolioRecord>> portfoliosProvider;
extern const FutureProvider<db::PortfolioRecord> defaultPortfolioProvider;
// The chosen portfolio id; nothing means all portfolios. Memory only.
extern const StateProvider<std::optional<std::string>> selectedPortfolioProvider;

}  // namespace cindral::accounts
