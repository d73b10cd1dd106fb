/*
 * Declares the object QML binds to for the accounts list. What the page shows is read through
 * properties that share the single signal changed(), while rows and bridge are constant pointers,
 * so updates to the list have to travel through the model behind rows. User actions come back
 * through the invokables, and those that concern one account name it by row number, which
 * accountAt() resolves to a record.
 */
#pragma once
// The accounts page: the accounts grouped by platform, the switch between
// active and all accounts, and the archive, delete and form actions.

#include <QAbstractItemModel>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/platform_records.h"
#include "core/widgets/page_services.h"



namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral

namespace cindral::accounts {

class AccountFormViewModel;
class AccountListModel;

class AccountsPageViewModel final : public QObject {
  Q_OBJECT
  // Returned to QML: moc needs the complete type.
  Q_MOC_INCLUDE("features/accounts/presentation/account_form_view_model.h")
  Q_PROPERTY(bool showArchived READ showArchived NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  using LocationOf = std::function<QString(const QString& accountId)>;
  // The scope is kept as a reference, so the container must outlive this object.
  AccountsPageViewModel(ProviderContainer& scope, PageServices services, LocationOf accountDetail,
                        QObject* bridge = nullptr, QObject* parent = nullptr);
  // Must be defined where ProviderSubscription is complete: the unique_ptr members delete it, and
  // this header only forward declares it.
  ~AccountsPageViewModel() override;

  bool showArchived() const { return showArchived_; }
  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool empty() const;
  QAbstractItemModel* rows() const;
  // Gives C++ callers the concrete model, where rows() gives QML the abstract one.
  const AccountListModel& rowsModel() const { return *rows_; }
  QObject* bridge() const { return bridge_; }

  Q_INVOKABLE void toggleShowArchived();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void openAccount(int row);
  // Dialog models, owned by this page until they finish.
  Q_INVOKABLE AccountFormViewModel* addAccount();
  Q_INVOKABLE AccountFormViewModel* editAccount(int row);
  Q_INVOKABLE void toggleArchive(int row);
  Q_INVOKABLE void remove(int row);

 signals:
  void changed();

 private:
  void subscribeAccounts();
  void rebuild();
  const db::AccountRecord* accountAt(int row) const;
  AccountFormViewModel* openForm(std::optional<db::AccountRecord> account);

  ProviderContainer& scope_;
  PageServices services_;
  LocationOf accountDetail_;
  QObject* bridge_;
  AccountListModel* rows_;
  std::unique_ptr<ProviderSubscription> accountsSub_;
  std::unique_ptr<ProviderSubscription> platformsSub_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::PlatformRecord> platforms_;
  bool showArchived_ = false;
  // True from construction, so the page reads as loading until a result arrives.
  bool loading_ = true;
  QString error_;
};

}  // namespace cindral::accounts
