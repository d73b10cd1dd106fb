#pragma once
// The export page's glue: the dialogs answered by the QML page, the backend
// over the providers and the view model made for the route.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "features/export/presentation/data_export_view_model.h"

namespace cindral {
class ProviderContainer;
namespace router {
struct RouteMatch;
}
}  // namespace cindral

namespace cindral::exporting {

inline constexpr const char* kDataExportPageUrl = "qrc:/cindral/features/export/presentation/DataExportPage.qml";

// Each request is a signal the page turns into a dialog; the dialog answers
// through the matching invokable. One dialog at a time. The rules a dialog
// enforces (the password's length, the risk acknowledgement) are checked
// here, so they hold whatever the screen does.
class DataExportDialogBridge : public QObject, public DataExportDialogs {
  Q_OBJECT
 public:
  using QObject::QObject;

  QCoro::Task<bool> confirm(Confirm request) override;
  QCoro::Task<std::optional<QString>> askPassword(QString title) override;
  QCoro::Task<std::optional<QString>> askPasswordKeptOpen(QString title) override;
  QCoro::Task<std::optional<QString>> rejectPassword(QString message) override;
  void closePassword() override { emit passwordClosed(); }
  QCoro::Task<std::optional<DayRange>> pickRange(QDate firstSelectable, QDate lastSelectable,
                                                 DayRange initial) override;
  QCoro::Task<bool> confirmEncryptionEnable() override;
  QCoro::Task<void> showResult(QString title, QStringList lines, QString note) override;

  Q_INVOKABLE void answerConfirm(bool yes) { emit confirmAnswered(yes); }
  // False, and the dialog stays open, below the minimum length.
  Q_INVOKABLE bool submitPassword(const QString& password);
  Q_INVOKABLE void cancelPassword() { emit passwordAnswered(false, QString()); }
  // Days as "yyyy-MM-dd"; empty texts: dismissed.
  Q_INVOKABLE void answerRange(const QString& first, const QString& last);
  // False, and the dialog stays open, when confirmed without the acknowledgement.
  Q_INVOKABLE bool answerEncryptionRisk(bool confirmed, bool acknowledged);
  Q_INVOKABLE void resultClosed() { emit resultDialogClosed(); }

 signals:
  void confirmRequested(const QString& title, const QString& message, bool destructive, const QString& confirmLabel);
  // keepOpen: the dialog waits after an answer for passwordRejected or passwordClosed.
  void passwordRequested(const QString& title, bool keepOpen);
  void passwordRejected(const QString& message);
  void passwordClosed();
  void rangeRequested(const QString& firstSelectable, const QString& lastSelectable, const QString& initialFirst,
                      const QString& initialLast);
  void encryptionRiskRequested();
  void resultRequested(const QString& title, const QStringList& lines, const QString& note);

  void confirmAnswered(bool yes);
  void passwordAnswered(bool ok, const QString& password);
  void rangeAnswered(bool ok, const QString& first, const QString& last);
  void encryptionRiskAnswered(bool yes);
  void resultDialogClosed();
};

std::shared_ptr<DataExportBackend> providerDataExportBackend(ProviderContainer& scope);

QObject* makeDataExportViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::exporting
