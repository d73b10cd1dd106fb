/*
 * Backs an asset list page and an edit dialog with QObject models that QML binds to. The page
 * holds the asset records and a row model, and edit() hands out a dialog for one row. The dialog
 * works on its own copy of the asset: edits land in plain text and choice fields, save() and
 * cancel() are the ways out, and finished() reports the outcome to the opener. Both models keep
 * the provider container by reference, so it has to live longer than they do.
 */
#pragma once
// The asset profiles page (every active asset with its profile fields, and
// the profile sync action) and the asset profile dialog (profile fields,
// option data and the asset's category in every taxonomy), which the
// unclassified assets page opens too.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/providers/providers.h"

namespace cindral::assets {

// "equity · Technology · US · call 150": the profile values that are set,
// then the option type, a blank and the strike.
QString assetProfileSubtitle(const db::AssetRecord& asset);

// Title, subtitle and id of one asset row.
class AssetRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // Starts above Qt::UserRole so that the values cannot collide with Qt's built-in roles.
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, AssetIdRole, SelectedRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // QML delegates reach the roles by these names, so a new role needs an entry here as well.
  QHash<int, QByteArray> roleNames() const override;

  struct Row {
    QString title, subtitle, assetId;
    bool selected = false;
  };
  void reset(std::vector<Row> rows);
  // Borrowed view of the live rows; do not hold it, or a row taken from it, across a reset().
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// Edits one asset's profile. The fields stay as typed text, strike and multiplier included, so a
// getter can return input that is no number.
class AssetProfileDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString assetClass READ assetClass WRITE setAssetClass NOTIFY changed)
  Q_PROPERTY(QString sector READ sector WRITE setSector NOTIFY changed)
  Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY changed)
  Q_PROPERTY(QString isin READ isin WRITE setIsin NOTIFY changed)
  Q_PROPERTY(QString strike READ strike WRITE setStrike NOTIFY changed)
  Q_PROPERTY(QString multiplier READ multiplier WRITE setMultiplier NOTIFY changed)
  Q_PROPERTY(bool alternative READ alternative WRITE setAlternative NOTIFY changed)
  Q_PROPERTY(int optionTypeIndex READ optionTypeIndex NOTIFY changed)
  Q_PROPERTY(QStringList underlyingLabels READ underlyingLabels CONSTANT)
  Q_PROPERTY(int underlyingIndex READ underlyingIndex NOTIFY changed)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
  Q_PROPERTY(QDate expiryShown READ expiryShown NOTIFY changed)
  Q_PROPERTY(QVariantList taxonomySelectors READ taxonomySelectors NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  // `assets` is the opener's list (the underlying choices). `scope` must
  // outlive the dialog.
  AssetProfileDialogViewModel(ProviderContainer& scope, db::AssetRecord asset, std::vector<db::AssetRecord> assets,
                              QObject* parent = nullptr);
  ~AssetProfileDialogViewModel() override;

  QString title() const;
  QString assetClass() const { return class_; }
  QString sector() const { return sector_; }
  QString country() const { return country_; }
  QString isin() const { return isin_; }
  QString strike() const { return strike_; }
  QString multiplier() const { return multiplier_; }
  bool alternative() const { return alternative_; }
  int optionTypeIndex() const;
  // Declared CONSTANT: QML reads the labels once, so the choices must stay the same while the
  // dialog is open.
  QStringList underlyingLabels() const;
  int underlyingIndex() const;
  QString expiryText() const;
  QDate expiryShown() const;
  QVariantList taxonomySelectors() const;
  bool saving() const { return saving_; }
  bool assignmentsLoaded() const { return loaded_; }
  const std::vector<std::pair<std::string, std::optional<std::string>>>& choices() const { return choices_; }

  // The comma operator stores the text before the signal goes out, so a slot that reads the getter
  // sees the new value. The setters do not compare with the old value: writing the same text again
  // emits again.
  void setAssetClass(const QString& t) { class_ = t, emit changed(); }
  void setSector(const QString& t) { sector_ = t, emit changed(); }
  void setCountry(const QString& t) { country_ = t, emit changed(); }
  void setIsin(const QString& t) { isin_ = t, emit changed(); }
  void setStrike(const QString& t) { strike_ = t, emit changed(); }
  void setMultiplier(const QString& t) { multiplier_ = t, emit changed(); }
  void setAlternative(bool on) { alternative_ = on, emit changed(); }
  // 0 call, 1 put.
  Q_INVOKABLE void selectOptionType(int index);
  // 0 is "none".
  Q_INVOKABLE void selectUnderlying(int index);
  Q_INVOKABLE void setExpiry(QDate day);
  // optionIndex 0 is the empty choice (clears the assignment on save).
  Q_INVOKABLE void selectTaxonomyCategory(int taxonomyIndex, int optionIndex);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void close();

 signals:
  // Shared notifier of the editable properties. One emit makes QML read all its bindings on them
  // again, taxonomySelectors included, so those getters run on every keystroke that reaches a
  // setter.
  void changed();
  void errorShown(const QString& message);
  // Exactly once: true after a save.
  void finished(bool saved);

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> runSave();
  void finish(bool saved);
  // Hands out borrowed records, not copies.
  std::vector<const db::AssetRecord*> underlyingChoices() const;

  ProviderContainer& scope_;
  db::AssetRecord asset_;
  std::vector<db::AssetRecord> assets_;
  QString class_, sector_, country_, isin_, strike_, multiplier_;
  // Optional, because "not set" is a state of its own beside any text.
  std::optional<std::string> optionType_, underlying_;
  std::optional<QDate> expiry_;
  bool alternative_ = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> choices_;
  bool loaded_ = false;
  bool saving_ = false;
  bool closed_ = false;
  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  std::vector<ProviderSubscription> subscriptions_;
  // Shared, so that a callback or coroutine holding a copy of the pointer can still read the flag
  // after the dialog is gone, without touching `this`.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Lists the assets and starts profile syncs. The row model is created once and its pointer never
// changes for QML; new rows reach the view through the model's own signals, the remaining state
// through changed().
class AssetProfilesViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  AssetProfilesViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~AssetProfilesViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  // True only for a finished, successful load without assets, so the empty hint cannot show
  // together with the loading or error state.
  bool empty() const { return !loading_ && error_.isEmpty() && assets_.empty(); }
  // The counter converts to bool: two overlapping passes count 2, and the page still reads as
  // syncing when the first one ends and leaves 1.
  bool syncing() const { return syncing_; }
  QAbstractItemModel* rows() const { return rows_; }
  const AssetRowsModel& rowsModel() const { return *rows_; }

  Q_INVOKABLE void retry();
  // Stays available while a pass runs.
  Q_INVOKABLE void syncProfiles();
  // The dialog of the row's asset; the page refreshes after a save.
  Q_INVOKABLE AssetProfileDialogViewModel* edit(int row);
  Q_INVOKABLE QString assetIdAt(int row) const;
  // The asset detail location of the row.
  Q_INVOKABLE QString detailLocation(int row) const;

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);

 private:
  QCoro::Task<void> runSync();
  void apply(const std::vector<db::AssetRecord>& assets);

  ProviderContainer& scope_;
  // Has no default value, so the constructor must set it before rowsModel() dereferences it.
  AssetRowsModel* rows_;
  std::vector<db::AssetRecord> assets_;
  // Starts true, so empty() is false until a first result arrives.
  bool loading_ = true;
  QString error_;
  int syncing_ = 0;
  ProviderSubscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::assets
