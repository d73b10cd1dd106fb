/*
 * Holds the state of an import page and the three coroutines that change it. QML starts work
 * through the invokable methods, which return at once, and learns the outcome from signals:
 * changed() covers all the notifying properties together, while errorShown and done carry text to
 * display. The rows reach the page through a list model whose pointer stays the same for the life
 * of the view model.
 */
#pragma once
// View model of the manual quote CSV import page: pick a file, preview its
// planned rows, commit the actionable ones.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

#include "features/quotes/data/quote_import_service.h"

namespace cindral {
class CsvFilePicker;
}

namespace cindral::quotes {

class QuoteImportRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // Starts above Qt::UserRole to keep clear of Qt's own roles; a new role also needs an entry in
  // roleNames and a case in data.
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, StatusRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(const std::vector<QuoteImportRow>& rows);

 private:
  // The model's own copy, replaced as a whole by reset.
  std::vector<QuoteImportRow> rows_;
};

// "create", "update", "skip", "conflict", "invalid": the QML picks the icon.
QString quoteImportStatusKey(QuoteImportStatus status);

class QuoteImportViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString pickLabel READ pickLabel NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // False without a picker: the page falls back to its own file dialog.
  Q_PROPERTY(bool hasPicker READ hasPicker CONSTANT)
  Q_PROPERTY(bool committing READ committing NOTIFY changed)
  Q_PROPERTY(bool hasRows READ hasRows NOTIFY changed)
  Q_PROPERTY(QString commitLabel READ commitLabel NOTIFY changed)
  Q_PROPERTY(bool canCommit READ canCommit NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rowsModel CONSTANT)

 public:
  QuoteImportViewModel(std::shared_ptr<QuoteImportService> service, std::shared_ptr<CsvFilePicker> picker,
                       QObject* parent = nullptr);
  ~QuoteImportViewModel() override;

  QString title() const;
  QString pickLabel() const;
  QString emptyTitle() const;
  QString emptyMessage() const;
  QString fileName() const { return fileName_; }
  bool loading() const { return loading_; }
  bool hasPicker() const { return picker_ != nullptr; }
  bool committing() const { return committing_; }
  bool hasRows() const { return !rows_.empty(); }
  int actionableCount() const;
  QString commitLabel() const;
  // Off while a commit runs, which keeps commit() from starting a second one.
  bool canCommit() const { return actionableCount() > 0 && !committing_; }
  QAbstractItemModel* rowsModel() const { return model_; }
  const std::vector<QuoteImportRow>& rows() const { return rows_; }

  Q_INVOKABLE void pickFile();
  // A file chosen by the page's own file dialog.
  Q_INVOKABLE void openFile(const QUrl& url);
  Q_INVOKABLE void commit();

 signals:
  void changed();
  void errorShown(const QString& message);
  void done(const QString& message);

 private:
  QCoro::Task<void> runPick();
  // Taken by value so the coroutine owns both across its suspension; references could outlive the
  // caller's objects.
  QCoro::Task<void> runPreview(QString name, QByteArray bytes);
  QCoro::Task<void> runCommit();

  std::shared_ptr<QuoteImportService> service_;
  std::shared_ptr<CsvFilePicker> picker_;
  // A QObject child of the view model, deleted with it through the parent link.
  QuoteImportRowsModel* model_;
  std::vector<QuoteImportRow> rows_;
  QString fileName_;
  // Covers picking as well as previewing; pickFile and openFile do nothing while it is set.
  bool loading_ = false;
  bool committing_ = false;
  // Held by shared_ptr so that a coroutine can still read it after the view model is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::quotes
