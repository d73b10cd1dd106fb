#pragma once
// The developer options page: feature categories and experimental flags,
// the debug tools (widget targets, test data, deleting local data and the
// cloud account, clearing the projection cache), the logging and
// diagnostics sections, the legacy pages and locking the options again.
// Every exposure change goes to the feature-exposure controller; results of
// an action are applied only while the page (this object) still exists.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral

namespace cindral::developer {

class TypedConfirmation;

// The modal questions of the page; tests answer them.
class DeveloperDialogs {
 public:
  virtual ~DeveloperDialogs() = default;
  // Cancel or Confirm.
  virtual QCoro::Task<bool> confirm(QString title, QString message) = 0;
  // Shows the typed confirmation and completes when it is answered.
  virtual QCoro::Task<bool> typedConfirmation(TypedConfirmation* model) = 0;
};

// The cloud account as the page needs it.
class DeveloperCloudAccount : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool signedIn() const = 0;
  virtual QCoro::Task<void> deleteAccount(bool deleteLocalData) = 0;
 signals:
  void changed();
};

// The feature of one experimental flag switch.
struct ExperimentalFeatureSpec {
  const char* key;
  const char* module;  // data, dashboard, activity, import, mail
  QString (*label)();
  QString (*description)();
};
extern const std::vector<ExperimentalFeatureSpec> kExperimentalFeatureSpecs;

class DeveloperOptionsViewModel : public QObject {
  Q_OBJECT
  // [{key, kind, title, icon, expanded, rows, modules}]; kind: "intro",
  // "group" or "collapsible". Rows: {key, kind, title, subtitle, icon,
  // checked, enabled, busy, chevron}; row kind: "link", "switch", "action",
  // "danger". Modules (experimental flags): [{key, title, icon, rows}].
  Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
  Q_PROPERTY(QString introText READ introText NOTIFY sectionsChanged)
  // Made when their section is first expanded.
  Q_PROPERTY(QObject* loggingSection READ loggingSection NOTIFY sectionsChanged)
  Q_PROPERTY(QObject* diagnosticsSection READ diagnosticsSection NOTIFY sectionsChanged)
  // The dialogs object when it is one the page answers (DeveloperDialogBridge).
  Q_PROPERTY(QObject* dialogBridge READ dialogBridge CONSTANT)

 public:
  DeveloperOptionsViewModel(ProviderContainer& scope, std::shared_ptr<DeveloperDialogs> dialogs,
                            std::shared_ptr<DeveloperCloudAccount> account = nullptr, QObject* parent = nullptr);
  ~DeveloperOptionsViewModel() override;

  QVariantList sections() const;
  QString introText() const;
  QObject* loggingSection() const { return logging_; }
  QObject* diagnosticsSection() const { return diagnostics_; }
  QObject* dialogBridge() const { return dynamic_cast<QObject*>(dialogs_.get()); }

  bool testDataSeeded() const { return seeded_; }
  bool testDataBusy() const { return testDataBusy_; }
  bool deletingLocalData() const { return deletingLocal_; }
  bool deletingCloudAccount() const { return deletingCloud_; }
  bool signedIn() const;
  bool expanded(const QString& section) const;

  Q_INVOKABLE void tapRow(const QString& key);
  Q_INVOKABLE void setSwitch(const QString& key, bool value);
  Q_INVOKABLE void toggleSection(const QString& key);

  QCoro::Task<void> setCategory(QString category, bool visible);
  QCoro::Task<void> resetCategories();
  QCoro::Task<void> setFeatureFlag(QString key, bool enabled);
  QCoro::Task<void> setTestData(bool on);
  QCoro::Task<void> resetTestData();
  QCoro::Task<void> deleteLocalData();
  QCoro::Task<void> deleteCloudAccount();
  QCoro::Task<void> clearProjectionCache();
  QCoro::Task<void> lockDeveloper();

 signals:
  void sectionsChanged();
  void snackbar(const QString& text, bool isError);
  void pushRequested(const QString& location);
  // Replaces the current location.
  void goRequested(const QString& location);

 private:
  enum class TestDataAction { seed, clear, reset };
  QCoro::Task<void> runTestDataAction(TestDataAction action, QString successText);

  ProviderContainer& scope_;
  std::shared_ptr<DeveloperDialogs> dialogs_;
  std::shared_ptr<DeveloperCloudAccount> account_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;
  QPointer<QObject> logging_;
  QPointer<QObject> diagnostics_;

  bool seeded_ = false;
  bool testDataBusy_ = false;
  bool deletingLocal_ = false;
  bool deletingCloud_ = false;
  bool experimentalExpanded_ = false;
  bool loggingExpanded_ = false;
  bool diagnosticsExpanded_ = false;
};

// The cloud account of the session controller.
std::shared_ptr<DeveloperCloudAccount> sessionCloudAccount(ProviderContainer& scope);

}  // namespace cindral::developer
