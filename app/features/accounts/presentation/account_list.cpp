/*
 * Turns the account and platform tables into a flat list of header and account rows and serves it
 * to QML. Accounts are keyed and sorted first, then walked once, with a header put in wherever the
 * platform id changes, as long as platforms are given. The rows hold copies of the records, so the
 * model needs neither source list afterwards; a change means building new rows and handing them to
 * reset().
 */
#include "features/accounts/presentation/account_list.h"

#include <QStringList>

#include <algorithm>
#include <unordered_map>

#include "core/domain/domain_enums.h"
#include "features/accounts/domain/account_labels.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::accounts {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Null both for an account without a platform and for an id that is not in the map, so callers
// treat the two alike.
const db::PlatformRecord* platformOf(const std::unordered_map<std::string, const db::PlatformRecord*>& byId,
                                     const db::AccountRecord& a) {
  if (!a.platformId) return nullptr;
  auto it = byId.find(*a.platformId);
  return it == byId.end() ? nullptr : it->second;
}

QString typeIcon(AccountType type) {
  switch (type) {
    case AccountType::securities: return QStringLiteral("show_chart");
    case AccountType::cash: return QStringLiteral("account_balance_wallet");
    case AccountType::creditCard: return QStringLiteral("credit_card");
    case AccountType::crypto: return QStringLiteral("currency_bitcoin");
    case AccountType::other: return QStringLiteral("category");
  }
  return QStringLiteral("category");
}

}  // namespace

std::vector<AccountListRow> buildAccountListRows(const std::vector<db::AccountRecord>& accounts,
                                                 const std::vector<db::PlatformRecord>& platforms,
                                                 const AppLocalizations& texts) {
  std::unordered_map<std::string, const db::PlatformRecord*> byId;
  // The map and the sort keys point into the caller's vectors, which must not change during the
  // call. For a repeated id emplace keeps the first platform.
  for (const auto& p : platforms) byId.emplace(p.id, &p);
  struct Keyed {
    QString platformKey;
    QString nameKey;
    const db::AccountRecord* account;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(accounts.size());
  for (const auto& a : accounts) {
    const auto* p = platformOf(byId, a);
    // U+FFFF is the highest UTF-16 code unit, which is what sends accounts without a known
    // platform to the end.
    keyed.push_back({p ? q(p->name).toLower() : QString(QChar(0xFFFF)), q(a.name).toLower(), &a});
  }
  // QString's operator< compares UTF-16 code units.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    if (x.platformKey != y.platformKey) return x.platformKey < y.platformKey;
    return x.nameKey < y.nameKey;
  });

  std::vector<AccountListRow> rows;
  rows.reserve(keyed.size() * 2);
  std::optional<std::optional<std::string>> previous;  // outer empty: no account yet
  for (const auto& k : keyed) {
    const auto* p = platformOf(byId, *k.account);
    // The inner optional is the account's platform id, the outer says whether there was a previous
    // account, so a first account without a platform still gets its header. With platforms Beta
    // and alpha, one account each plus one unassigned, the result is six rows: alpha, its account,
    // Beta, its account, the unassigned header, its account.
    if (!platforms.empty() && (!previous || *previous != k.account->platformId)) {
      AccountListRow header;
      header.header = true;
      header.headerText = p ? q(p->name) : texts.platformsUnassigned();
      rows.push_back(std::move(header));
    }
    previous = k.account->platformId;
    AccountListRow row;
    row.account = *k.account;
    if (p) row.platform = *p;
    rows.push_back(std::move(row));
  }
  return rows;
}

QString accountSubtitle(const db::AccountRecord& a, const std::optional<db::PlatformRecord>& platform,
                        const AppLocalizations& texts) {
  QStringList parts;
  if (platform) parts << q(platform->name);
  // A number of blanks only is left out, so no empty part appears between two separators.
  if (a.accountNumber && !q(*a.accountNumber).trimmed().isEmpty()) parts << q(*a.accountNumber);
  const AccountType type = accountTypeFromStorage(a.type);
  parts << accountTypeLabel(texts, type) << q(a.currency);
  if (isPositionHolding(type)) parts << costBasisMethodLabel(texts, costBasisMethodFromStorage(a.costBasisMethod));
  if (a.groupName) parts << q(*a.groupName);
  if (a.isArchived) parts << texts.accountsArchived();
  return parts.join(QStringLiteral(" · "));
}

int AccountListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& r = rows_[static_cast<std::size_t>(index.row())];
  if (role == IsHeaderRole) return r.header;
  if (role == HeaderTextRole) return r.headerText;
  // Header rows end here: the two roles above answer for every row, the others give an empty
  // QVariant without an account.
  if (!r.account) return {};
  const auto& a = *r.account;
  const auto& texts = AppLocalizations::of();
  switch (role) {
    case AccountIdRole: return q(a.id);
    case NameRole: return q(a.name);
    case SubtitleRole: return accountSubtitle(a, r.platform, texts);
    case ArchivedRole: return a.isArchived;
    case TypeIconRole: return typeIcon(accountTypeFromStorage(a.type));
    case ArchiveActionRole: return a.isArchived ? texts.accountsUnarchive() : texts.accountsArchive();
    default: return {};
  }
}

QHash<int, QByteArray> AccountListModel::roleNames() const {
  return {{IsHeaderRole, "isHeader"},   {HeaderTextRole, "headerText"}, {AccountIdRole, "accountId"},
          {NameRole, "name"},           {SubtitleRole, "subtitle"},     {ArchivedRole, "archived"},
          {TypeIconRole, "typeIcon"},   {ArchiveActionRole, "archiveAction"}};
}

void AccountListModel::reset(std::vector<AccountListRow> rows) {
  // The begin and end calls must enclose the assignment: they make attached views drop their old
  // indexes and read all rows again.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

}  // namespace cindral::accounts
