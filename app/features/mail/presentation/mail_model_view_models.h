#pragma once
// The template list (the user's templates and the built-in ones; edit, copy,
// delete) and the template editor (name, keywords, senders, currency, one
// rule per field, the action and account maps, the template as JSON).

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include "core/widgets/page_services.h"
#include "features/mail/domain/mail_model.h"
#include "features/mail/presentation/mail_booking_logic.h"
#include "features/mail/presentation/mail_model_draft.h"

namespace cindral {
class MailModelRepository;
class ProviderContainer;
namespace router {
struct RouteMatch;
}
}  // namespace cindral

namespace cindral::mail {

inline constexpr const char* kMailModelListPageUrl = "qrc:/cindral/features/mail/presentation/MailModelListPage.qml";

class MailModelEditorViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY textsChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY textsChanged)
  Q_PROPERTY(QString keywords READ keywords WRITE setKeywords NOTIFY textsChanged)
  Q_PROPERTY(QString senders READ senders WRITE setSenders NOTIFY textsChanged)
  Q_PROPERTY(QString json READ json WRITE setJson NOTIFY jsonChanged)
  Q_PROPERTY(QString currency READ currency NOTIFY changed)
  Q_PROPERTY(QStringList currencyChoices READ currencyChoices NOTIFY changed)
  Q_PROPERTY(bool advancedFields READ advancedFields NOTIFY changed)
  Q_PROPERTY(bool extraTradeSides READ extraTradeSides NOTIFY changed)
  // [{key, label, subtitle, labels, excludeLabels, patterns}] of the fields shown.
  Q_PROPERTY(QVariantList fieldRules READ fieldRules NOTIFY changed)
  // [{keyword, account}] by keyword.
  Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY changed)
  // [{text, value}] in map order, only buy and sell without extra trade sides.
  Q_PROPERTY(QVariantList actionRows READ actionRows NOTIFY changed)
  Q_PROPERTY(QStringList actionValues READ actionValues NOTIFY changed)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  MailModelEditorViewModel(std::shared_ptr<const MailModelRepository> repository,
                           std::shared_ptr<PageNotifier> notifier, std::optional<MailModel> model,
                           QObject* parent = nullptr);

  QString title() const;
  QString name() const { return draft_.name; }
  void setName(const QString& v);
  QString keywords() const { return draft_.keywords; }
  void setKeywords(const QString& v);
  QString senders() const { return draft_.senders; }
  void setSenders(const QString& v);
  QString json() const { return json_; }
  void setJson(const QString& v);
  QString currency() const { return draft_.currency; }
  QStringList currencyChoices() const;
  bool advancedFields() const { return advancedFields_; }
  bool extraTradeSides() const { return extraTradeSides_; }
  QVariantList fieldRules() const;
  QVariantList accountRows() const;
  QVariantList actionRows() const;
  QStringList actionValues() const;
  QStringList accountLabels() const;
  bool saving() const { return saving_; }
  const MailModelDraft& draft() const { return draft_; }

  void setFeatures(bool advancedFields, bool extraTradeSides);
  void setAccounts(std::vector<BookingAccount> accounts);

  // The template the editor stands for now.
  MailModel buildModel() const;
  Q_INVOKABLE void syncJson();
  Q_INVOKABLE void setCurrency(const QString& code);
  // `list`: "labels", "excludeLabels" or "patterns". Blank and present
  // values change nothing (false).
  Q_INVOKABLE bool addFieldValue(const QString& key, const QString& list, const QString& value);
  Q_INVOKABLE void removeFieldValue(const QString& key, const QString& list, const QString& value);
  void setField(const QString& key, const MailFieldRule& rule);
  // Whether the add dialog may open; says "Add an account first" otherwise.
  Q_INVOKABLE bool canAddAccountMapping();
  Q_INVOKABLE bool addAccountMapping(const QString& keyword, int accountIndex);
  Q_INVOKABLE void removeAccountMapping(const QString& keyword);
  Q_INVOKABLE bool addActionMapping(const QString& text, const QString& value);
  Q_INVOKABLE void setActionValue(const QString& text, const QString& value);
  Q_INVOKABLE void removeActionMapping(const QString& text);
  Q_INVOKABLE void applyJson();
  Q_INVOKABLE void save();
  QCoro::Task<void> runSave();

 signals:
  void changed();
  void textsChanged();
  void jsonChanged();
  void closeRequested();

 private:
  void showError(const QString& message);
  void changedMaps();

  std::shared_ptr<const MailModelRepository> repository_;
  std::shared_ptr<PageNotifier> notifier_;
  bool isNew_;
  MailModelDraft draft_;
  QString json_;
  bool advancedFields_ = false;
  bool extraTradeSides_ = false;
  bool saving_ = false;
  std::vector<BookingAccount> accounts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~MailModelEditorViewModel() override { *alive_ = false; }
};

class MailModelListViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // [{name, keywords}]
  Q_PROPERTY(QVariantList userRows READ userRows NOTIFY changed)
  Q_PROPERTY(QVariantList systemRows READ systemRows NOTIFY changed)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  MailModelListViewModel(std::shared_ptr<const MailModelRepository> repository, PageServices services,
                         QObject* bridge = nullptr, QObject* parent = nullptr);
  ~MailModelListViewModel() override;

  bool loading() const { return loading_; }
  const QList<MailModel>& userModels() const { return models_; }
  QVariantList userRows() const;
  QVariantList systemRows() const;
  QObject* bridge() const { return bridge_; }

  // What a new editor gets: the features and accounts of the page.
  void setFeatures(bool advancedFields, bool extraTradeSides);
  void setAccounts(std::vector<BookingAccount> accounts);

  Q_INVOKABLE void load();
  QCoro::Task<void> runLoad();
  // The editor for a user template (row) or a new one (-1); the page shows
  // it and calls editorClosed when it goes.
  Q_INVOKABLE MailModelEditorViewModel* openEditor(int row);
  Q_INVOKABLE void editorClosed();
  Q_INVOKABLE void copy(int systemRow);
  QCoro::Task<void> runCopy(int systemRow);
  Q_INVOKABLE void remove(int row);

 signals:
  void changed();

 private:
  std::shared_ptr<const MailModelRepository> repository_;
  PageServices services_;
  QObject* bridge_;
  QList<MailModel> models_;
  bool loading_ = true;
  bool advancedFields_ = false;
  bool extraTradeSides_ = false;
  std::vector<BookingAccount> accounts_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

QObject* makeMailModelListViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::mail
