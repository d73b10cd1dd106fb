#pragma once
// The rows of the accounts page: accounts sorted by platform name, then name,
// with a platform header wherever the platform changes.

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/platform_records.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::accounts {

struct AccountListRow {
  bool header = false;
  QString headerText;                            // header rows
  std::optional<db::AccountRecord> account;      // account rows
  std::optional<db::PlatformRecord> platform;    // its platform, when known
};

// Lower-cased names compared by UTF-16 code units; accounts without a known
// platform after every named one. No headers while `platforms` is empty.
std::vector<AccountListRow> buildAccountListRows(const std::vector<db::AccountRecord>& accounts,
                                                 const std::vector<db::PlatformRecord>& platforms,
                                                 const AppLocalizations& texts);

// "Platform · number · type · currency · method · group · Archived".
QString accountSubtitle(const db::AccountRecord& account, const std::optional<db::PlatformRecord>& platform,
                        const AppLocalizations& texts);

class AccountListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    IsHeaderRole = Qt::UserRole + 1,
    HeaderTextRole,
    AccountIdRole,
    NameRole,
    SubtitleRole,
    ArchivedRole,
    TypeIconRole,
    ArchiveActionRole,
  };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void reset(std::vector<AccountListRow> rows);
  const std::vector<AccountListRow>& rows() const { return rows_; }

 private:
  std::vector<AccountListRow> rows_;
};

}  // namespace cindral::accounts
