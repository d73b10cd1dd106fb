/*
 * Declares the state and actions that the quote list page and its dialog bind to.
 * QuoteListViewModel holds the current page twice, as database records in quotes_ and as display
 * rows in a QuoteRowsModel, and its editQuote() and addQuote() hand out a QuoteEditViewModel for
 * one quote. The list and the dialog each report new state through one shared changed() signal,
 * and the dialog also has finished() to tell its outcome. Database work sits in private
 * coroutines, because the invokable methods return nothing that QML could wait on.
 */
#pragma once
// View models of the quote list page (stored quotes, 100 a page, newest day
// first) and of the quote edit dialog (add, correct or delete one quote).

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"

namespace cindral::quotes {

// A forward declaration is enough for the shared pointers below; code that constructs a concrete
// writer needs the full header.
class ManualQuoteWriter;

// One dense row per quote.
class QuoteRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // Numbering starts above Qt::UserRole to keep clear of Qt's built-in roles. roleNames() and
  // data() have to cover the same roles as this enum.
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, AdjustedRole, AssetKnownRole };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Carries display values only and no quote id, so a row can be traced back to its quote only by
  // its position.
  struct Row {
    QString title;
    QString subtitle;
    bool adjusted = false;
    bool assetKnown = false;
  };
  // Taken by value, so a caller can move a freshly built page in without copying the strings.
  void reset(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

class QuoteEditViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(QStringList assetLabels READ assetLabels CONSTANT)
  Q_PROPERTY(int assetIndex READ assetIndex NOTIFY changed)
  Q_PROPERTY(QDate day READ day NOTIFY changed)
  Q_PROPERTY(QString dayText READ dayText NOTIFY changed)
  Q_PROPERTY(QString closeText READ closeText WRITE setCloseText NOTIFY changed)
  Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY changed)
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  Q_PROPERTY(QString assetLabel READ assetLabel CONSTANT)
  Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
  Q_PROPERTY(QString currencyLabel READ currencyLabel CONSTANT)
  Q_PROPERTY(QString sourceLabel READ sourceLabel CONSTANT)
  Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
  Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
  Q_PROPERTY(QString deleteLabel READ deleteLabel CONSTANT)

 public:
  // `assets` is not empty.
  QuoteEditViewModel(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<ManualQuoteWriter> writer,
                     std::vector<db::AssetRecord> assets, std::optional<db::QuoteRecord> quote,
                     std::optional<std::string> assetId, QObject* parent = nullptr);
  ~QuoteEditViewModel() override;

  QString title() const;
  // Derived from quote_ and exposed as CONSTANT, so quote_ must not switch between set and unset
  // during the dialog's life.
  bool editing() const { return quote_.has_value(); }
  QStringList assetLabels() const;
  int assetIndex() const { return assetIndex_; }
  // Drops the time of day that day_ carries: 5 March 16:30 is shown as 5 March.
  QDate day() const { return day_.date(); }
  QString dayText() const;
  QString closeText() const { return close_; }
  QString currency() const { return currency_; }
  QString source() const { return source_; }
  bool busy() const { return busy_; }
  QString errorMessage() const { return error_; }
  QString assetLabel() const;
  QString closeLabel() const;
  QString currencyLabel() const;
  QString sourceLabel() const;
  QString saveLabel() const;
  QString cancelLabel() const;
  QString deleteLabel() const;
  // Neither a property nor invokable, so only C++ callers can reach it.
  std::string assetId() const;

  // The price is held as text, so the field can contain input that is not yet a valid number.
  void setCloseText(const QString& text);
  void setCurrency(const QString& text);
  void setSource(const QString& text);
  // Only while adding; the currency becomes the asset's quote currency.
  Q_INVOKABLE void selectAsset(int index);
  Q_INVOKABLE void setDay(QDate day);
  // Returns nothing to QML, so the outcome has to come back through finished(), busy and
  // errorMessage.
  Q_INVOKABLE void save();
  Q_INVOKABLE void remove();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  // True when a quote was saved or deleted.
  void finished(bool saved);

 private:
  QCoro::Task<void> runSave();
  QCoro::Task<void> runRemove();

  std::shared_ptr<db::AppDatabase> db_;
  std::shared_ptr<ManualQuoteWriter> writer_;
  std::vector<db::AssetRecord> assets_;
  std::optional<db::QuoteRecord> quote_;
  // An index into assets_. The starting 0 is valid because the constructor requires at least one
  // asset.
  int assetIndex_ = 0;
  QDateTime day_;
  QString close_;
  QString currency_;
  QString source_;
  bool busy_ = false;
  QString error_;
  // Lives on the heap apart from this object: a coroutine that copies the pointer before
  // suspending can still read the flag after the view model is gone, which it could not do through
  // the member.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class QuoteListViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString refreshTooltip READ refreshTooltip NOTIFY changed)
  Q_PROPERTY(QString addLabel READ addLabel NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(QString adjustedLabel READ adjustedLabel NOTIFY changed)
  Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
  Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY changed)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  QuoteListViewModel(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<ManualQuoteWriter> writer,
                     QObject* parent = nullptr);
  ~QuoteListViewModel() override;

  QString title() const;
  QString refreshTooltip() const;
  QString addLabel() const;
  QString emptyText() const;
  QString emptyMessage() const;
  QString adjustedLabel() const;
  // Counts from 0: with 100 quotes a page, index 2 covers quotes 201 to 300.
  int pageIndex() const { return page_; }
  QString pageLabel() const;
  bool canGoBack() const { return page_ > 0; }
  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  // An empty model alone is not enough. During a load, or after a failed one with 0 rows, this
  // stays false so that the page does not claim there are no quotes. It also depends on the row
  // count, so changed() must follow a reset of the rows.
  bool empty() const { return !loading_ && error_.isEmpty() && rows_->rowCount() == 0; }
  QAbstractItemModel* rows() const { return rows_; }
  const QuoteRowsModel& rowsModel() const { return *rows_; }

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void nextPage();
  Q_INVOKABLE void previousPage();
  // A dialog for the row's quote; none when its asset is not known.
  Q_INVOKABLE QuoteEditViewModel* editQuote(int row);
  // A dialog for a new quote; none without any asset.
  Q_INVOKABLE QuoteEditViewModel* addQuote();

 signals:
  void changed();

 private:
  // refresh() and the paging methods can be called while a load is suspended, so page_ may have
  // moved on by the time a load resumes.
  QCoro::Task<void> load();

  std::shared_ptr<db::AppDatabase> db_;
  std::shared_ptr<ManualQuoteWriter> writer_;
  // Has no initialiser, so the constructor must set it before empty() or rowsModel() dereferences
  // it. The rows property is CONSTANT, so new pages replace the model's content and not the model.
  QuoteRowsModel* rows_;
  int page_ = 0;
  int generation_ = 0;
  bool loading_ = false;
  QString error_;
  std::vector<db::AssetRecord> assets_;
  // Must keep the order of the displayed rows, since editQuote() gets nothing but a row number.
  std::vector<db::QuoteRecord> quotes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::quotes
