#pragma once
// The import page's glue: the dialogs answered by the QML page and the view
// model made for the route from the providers.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/import/presentation/import_view_model.h"

namespace cindral {
class ProviderContainer;
namespace router {
struct RouteMatch;
}
}  // namespace cindral

namespace cindral::csvimport {

inline constexpr const char* kImportPageUrl = "qrc:/cindral/features/import/presentation/ImportPage.qml";

// Each request is a signal the page turns into a dialog; the dialog answers
// through the matching invokable. One dialog at a time.
class ImportDialogBridge : public QObject, public ImportPageDialogs {
  Q_OBJECT
 public:
  using QObject::QObject;

  QCoro::Task<bool> confirm(QString title, QString message) override;
  QCoro::Task<std::optional<RowFields>> editRow(RowFields initial) override;
  QCoro::Task<std::optional<QString>> templateName(QString initial) override;
  QCoro::Task<std::optional<std::map<std::string, std::string>>> reviewAssets(
      std::vector<std::string> keys, std::map<std::string, std::string> working) override;
  QCoro::Task<void> showResult(ImportCommitResult result) override;

  Q_INVOKABLE void answerConfirm(bool yes) { emit confirmAnswered(yes); }
  // Empty list: cancelled; else the six texts in dialog order.
  Q_INVOKABLE void answerRow(const QStringList& fields) { emit rowAnswered(fields); }
  Q_INVOKABLE void answerName(bool saved, const QString& name) { emit nameAnswered(saved, name); }
  // Cancelled, or one asset id per key ("" for auto-create).
  Q_INVOKABLE void answerAssets(bool saved, const QStringList& assetIds) { emit assetsAnswered(saved, assetIds); }
  Q_INVOKABLE void resultClosed() { emit resultDialogClosed(); }

 signals:
  void confirmRequested(const QString& title, const QString& message);
  void rowEditRequested(const QStringList& labels, const QStringList& values);
  void templateNameRequested(const QString& initial);
  // keys; choices [{id, label}] with "" first; the working copy's id per key.
  void assetReviewRequested(const QStringList& keys, const QVariantList& choices, const QStringList& selected);
  // summary, assets line ("" when none), issue lines.
  void resultRequested(const QString& summary, const QString& assets, const QStringList& issues);

  void confirmAnswered(bool yes);
  void rowAnswered(const QStringList& fields);
  void nameAnswered(bool saved, const QString& name);
  void assetsAnswered(bool saved, const QStringList& assetIds);
  void resultDialogClosed();

 public:
  std::vector<db::AssetRecord> assets;
};

QObject* makeImportViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::csvimport
