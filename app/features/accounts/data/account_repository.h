#pragma once
// AccountRepository: the accounts of account_records. Every write runs in one
// transaction with its sync-outbox records; a delete takes the account's live
// activities, holdings snapshots and contribution limits along with one
// instant. Optional texts are stored trimmed, NULL when empty.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/account_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::accounts {

struct AccountCreateRequest {
  std::string name;
  AccountType type = AccountType::securities;
  std::string currency;
  CostBasisMethod costBasisMethod = CostBasisMethod::fifo;
  std::optional<std::string> id;
  std::optional<std::string> groupName;
  std::optional<std::string> portfolioId;
  std::optional<std::string> platformId;
  std::optional<std::string> accountNumber;
  std::optional<std::string> provider;
  std::optional<std::string> providerAccountId;
  std::string trackingMode = "transactions";
  std::optional<Decimal> historicalProfit;
  std::optional<Decimal> historicalLoss;
};

struct AccountUpdateRequest {
  std::string name;
  AccountType type = AccountType::securities;
  std::string currency;
  CostBasisMethod costBasisMethod = CostBasisMethod::fifo;
  std::string trackingMode = "transactions";
  std::optional<std::string> groupName;
  // Absent keeps the link; an empty text clears it.
  std::optional<std::string> portfolioId;
  std::optional<std::string> platformId;
  std::optional<std::string> accountNumber;
  std::optional<std::string> provider;
  std::optional<std::string> providerAccountId;
  std::optional<Decimal> historicalProfit;
  std::optional<Decimal> historicalLoss;
};

class AccountRepository {
 public:
  AccountRepository(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox);

  // Live accounts by created_at; archived ones only when asked.
  Stream<std::vector<db::AccountRecord>> watchAll(bool includeArchived = false) const;
  // Live accounts, archived included.
  QCoro::Task<std::vector<db::AccountRecord>> getAll() const;
  QCoro::Task<std::optional<db::AccountRecord>> getById(std::string id) const;

  // "账户创建失败" when the row cannot be read back.
  QCoro::Task<db::AccountRecord> create(AccountCreateRequest request) const;
  QCoro::Task<void> update(db::AccountRecord current, AccountUpdateRequest request) const;
  QCoro::Task<void> setArchived(db::AccountRecord current, bool archived) const;
  // The account and its live activities, snapshots and limits, one instant.
  QCoro::Task<void> remove(std::string id) const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

// Rebuilt, with a new outbox service, whenever the database is replaced.
extern const Provider<std::shared_ptr<AccountRepository>> accountRepositoryProvider;
// Active accounts (neither archived nor deleted).
extern const StreamProvider<std::vector<db::AccountRecord>> accountsProvider;
// Every live account, archived ones included.
extern const StreamProvider<std::vector<db::AccountRecord>> allAccountsProvider;

}  // namespace cindral::accounts
