/*
 * Holds the state of the form and offers it to QML as properties, while the user's actions come in
 * through setters and invokable methods. A change in the search field leads through the debounce
 * timer to a search, whose hits sit in results_, with their prices kept apart in prices_ and their
 * display text in a list model of its own. A pick is copied out of the hits and feeds the form
 * fields. Save and price work run as coroutines, so their outcome comes back as signals rather
 * than return values.
 */
#pragma once
// The asset form dialog: search-as-you-type over the market-data providers
// (debounced, generation-counted), the hits with their latest prices, the
// pick that fills the form, and the save that creates or finds the asset,
// stores today's price and the taxonomy choices. Every async step checks
// that the dialog has not been closed before it changes anything.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/domain/domain_enums.h"
#include "core/logging/app_logger.h"
#include "core/market_data/models.h"
#include "core/providers/providers.h"

namespace cindral::assets {

// A forward declaration is enough, as this header only holds the service through a shared_ptr.
class AssetSearchService;

// The wait before a search; tests fire it by hand.
class DebounceTimer {
 public:
  // Must stay virtual: the form owns its timer as a unique_ptr to this base, so deletion goes
  // through the base type.
  virtual ~DebounceTimer() = default;
  // Replaces any pending wait.
  virtual void start(int milliseconds, std::function<void()> fire) = 0;
  virtual void cancel() = 0;
};
std::unique_ptr<DebounceTimer> makeQtDebounceTimer();

// Price state of one hit key: loading, or done with a quote or none.
struct HitQuoteState {
  // A default-made state reads as done without a quote, so whoever starts a lookup has to set
  // this. AssetHitsModel::Row has the opposite default and starts out loading.
  bool loading = false;
  std::optional<market_data::MarketQuote> quote;
};

// Carries finished display text only; the search results and quotes behind it stay in the view
// model.
class AssetHitsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // Starts above Qt::UserRole to stay clear of Qt's built-in roles: with UserRole at 256, the four
  // roles are 257 to 260.
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, PriceTextRole, PriceLoadingRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  struct Row {
    QString title, subtitle, priceText;
    bool loading = true;
  };
  void reset(std::vector<Row> rows);
  void update(int row, Row value);
  // The live vector, not a snapshot: copy what you need before a wait or a call that may change
  // the rows.
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// The properties that can change share the one changed() signal, so a single emit makes QML read
// all of them again. The other two, hits and advanced, are CONSTANT: QML may read them once and
// keep the value. The model pointer must therefore stay the same while its rows change, and
// advanced_ must be settled by the end of the constructor.
class AssetFormViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString symbolText READ symbolText NOTIFY changed)
  Q_PROPERTY(QString symbolError READ symbolError NOTIFY changed)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
  Q_PROPERTY(QString priceText READ priceText NOTIFY changed)
  Q_PROPERTY(QString priceError READ priceError NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(bool searchFailed READ searchFailed NOTIFY changed)
  Q_PROPERTY(bool showNoResults READ showNoResults NOTIFY changed)
  Q_PROPERTY(bool resultsExpanded READ resultsExpanded NOTIFY changed)
  Q_PROPERTY(int hitCount READ hitCount NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* hits READ hits CONSTANT)
  Q_PROPERTY(bool hasPick READ hasPick NOTIFY changed)
  Q_PROPERTY(QString pickTitle READ pickTitle NOTIFY changed)
  Q_PROPERTY(QString pickSubtitle READ pickSubtitle NOTIFY changed)
  Q_PROPERTY(QString pickPriceText READ pickPriceText NOTIFY changed)
  Q_PROPERTY(bool pickLoading READ pickLoading NOTIFY changed)
  Q_PROPERTY(QStringList instrumentTypeLabels READ instrumentTypeLabels NOTIFY changed)
  Q_PROPERTY(int instrumentTypeIndex READ instrumentTypeIndex NOTIFY changed)
  Q_PROPERTY(bool autoQuote READ autoQuote WRITE setAutoQuote NOTIFY changed)
  Q_PROPERTY(bool alternative READ alternative WRITE setAlternative NOTIFY changed)
  Q_PROPERTY(bool advanced READ advanced CONSTANT)
  Q_PROPERTY(bool isBond READ isBond NOTIFY changed)
  Q_PROPERTY(QString subType READ subType WRITE setSubType NOTIFY changed)
  Q_PROPERTY(QString purchasePriceText READ purchasePriceText WRITE setPurchasePriceText NOTIFY changed)
  Q_PROPERTY(QString purchasePriceError READ purchasePriceError NOTIFY changed)
  Q_PROPERTY(QString purchaseDateText READ purchaseDateText NOTIFY changed)
  Q_PROPERTY(QString couponRate READ couponRate WRITE setCouponRate NOTIFY changed)
  Q_PROPERTY(QString faceValue READ faceValue WRITE setFaceValue NOTIFY changed)
  Q_PROPERTY(QString maturityDateText READ maturityDateText NOTIFY changed)
  Q_PROPERTY(QString riskCategory READ riskCategory WRITE setRiskCategory NOTIFY changed)
  Q_PROPERTY(QString customGroup READ customGroup WRITE setCustomGroup NOTIFY changed)
  Q_PROPERTY(QString isin READ isin WRITE setIsin NOTIFY changed)
  Q_PROPERTY(QString cusip READ cusip WRITE setCusip NOTIFY changed)
  Q_PROPERTY(QString figi READ figi WRITE setFigi NOTIFY changed)
  Q_PROPERTY(QString occSymbol READ occSymbol WRITE setOccSymbol NOTIFY changed)
  Q_PROPERTY(QStringList currencyChoices READ currencyChoices NOTIFY changed)
  Q_PROPERTY(int currencyIndex READ currencyIndex NOTIFY changed)
  Q_PROPERTY(QString currency READ currency NOTIFY changed)
  Q_PROPERTY(QVariantList taxonomySelectors READ taxonomySelectors NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  // Reads the search service, the repositories, the feature visibility and
  // (with the feature visible) the taxonomy lists from `scope`, which must
  // outlive the dialog. No timer: a Qt one.
  AssetFormViewModel(ProviderContainer& scope, QString defaultCurrency, std::unique_ptr<DebounceTimer> timer = {},
                     QObject* parent = nullptr);
  ~AssetFormViewModel() override;

  // As start() replaces a pending wait, keystrokes at 0, 100 and 200 ms that each restart it lead
  // to one fire, at 550 ms.
  static constexpr int kDebounceMs = 350;
  // Unsigned, so that it compares with container sizes without mixing signs.
  static constexpr std::size_t kMaxHits = 10;
  static const QStringList& currencyList();

  // Neither symbolText nor priceText has a WRITE accessor. Typing arrives through editSymbol() and
  // editPrice(), and text set by the form leaves through symbolTextSet and priceTextSet, so the
  // two directions can be told apart.
  QString symbolText() const { return symbol_; }
  QString symbolError() const;
  QString name() const { return name_; }
  QString nameError() const;
  QString priceText() const { return price_; }
  QString priceError() const;
  bool searching() const { return searching_; }
  bool searchFailed() const { return failed_; }
  // An empty list alone is no proof of a search without hits. In a fresh form results_ is empty
  // too, but searched_ is still false, so this stays false; a running or failed search also rules
  // it out.
  bool showNoResults() const { return !searching_ && !failed_ && searched_ && results_.empty(); }
  bool resultsExpanded() const { return expanded_; }
  int hitCount() const { return static_cast<int>(results_.size()); }
  QAbstractItemModel* hits() const { return hits_; }
  const AssetHitsModel& hitsModel() const { return *hits_; }
  bool hasPick() const { return picked_.has_value(); }
  QString pickTitle() const;
  QString pickSubtitle() const;
  QString pickPriceText() const;
  bool pickLoading() const;
  QStringList instrumentTypeLabels() const;
  int instrumentTypeIndex() const;
  InstrumentType instrumentType() const { return type_; }
  bool autoQuote() const { return autoQuote_; }
  bool alternative() const { return alternative_; }
  bool advanced() const { return advanced_; }
  // Derived from type_ rather than stored, so it can't disagree with the chosen type.
  bool isBond() const { return type_ == InstrumentType::bond; }
  QString subType() const { return subType_; }
  QString purchasePriceText() const { return purchasePrice_; }
  QString purchasePriceError() const;
  QString purchaseDateText() const;
  QString couponRate() const { return couponRate_; }
  QString faceValue() const { return faceValue_; }
  QString maturityDateText() const;
  QString riskCategory() const { return riskCategory_; }
  QString customGroup() const { return customGroup_; }
  QString isin() const { return isin_; }
  QString cusip() const { return cusip_; }
  QString figi() const { return figi_; }
  QString occSymbol() const { return occ_; }
  QStringList currencyChoices() const;
  int currencyIndex() const;
  QString currency() const { return currency_; }
  QVariantList taxonomySelectors() const;
  bool saving() const { return saving_; }
  bool closed() const { return closed_; }
  int generation() const { return generation_; }
  std::optional<QString> selectedProvider() const { return provider_; }
  std::optional<QString> selectedMic() const { return mic_; }
  std::optional<QString> selectedProviderSymbol() const { return providerSymbol_; }
  const std::unordered_map<QString, HitQuoteState>& priceMap() const { return prices_; }
  const std::vector<market_data::SearchResult>& results() const { return results_; }
  // The saved asset once the dialog closed after a save.
  const std::optional<db::AssetRecord>& result() const { return result_; }

  // A change the user made in the search field (never one the form made).
  Q_INVOKABLE void editSymbol(const QString& text);
  Q_INVOKABLE void clearSearch();
  Q_INVOKABLE void toggleResults();
  Q_INVOKABLE void pickHit(int row);
  void setName(const QString& text);
  // The user typed a price.
  Q_INVOKABLE void editPrice(const QString& text);
  Q_INVOKABLE void selectInstrumentType(int index);
  void setAutoQuote(bool on);
  void setAlternative(bool on);
  void setSubType(const QString& text);
  void setPurchasePriceText(const QString& text);
  void setCouponRate(const QString& text);
  void setFaceValue(const QString& text);
  void setRiskCategory(const QString& text);
  void setCustomGroup(const QString& text);
  void setIsin(const QString& text);
  void setCusip(const QString& text);
  void setFigi(const QString& text);
  void setOccSymbol(const QString& text);
  Q_INVOKABLE void selectCurrency(int index);
  // Dates go in as QDate and come back out as text through maturityDateText() and
  // purchaseDateText(), so no typed date has to be parsed.
  Q_INVOKABLE void setMaturityDate(QDate date);
  Q_INVOKABLE void setPurchaseDate(QDate date);
  // optionIndex 0 is the empty choice.
  Q_INVOKABLE void selectTaxonomyCategory(int taxonomyIndex, int optionIndex);
  // The work is in the coroutine runSave(), so a caller learns the outcome from finished or
  // errorShown and reads result() after that.
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  // The dialog went away: nothing pending may change the state any more.
  Q_INVOKABLE void close();

 signals:
  void changed();
  // The form asks the field to show this text (the user did not type it).
  void symbolTextSet(const QString& text);
  void priceTextSet(const QString& text);
  void errorShown(const QString& message);
  // Exactly once: true after a save, false when closed without one.
  void finished(bool saved);

 private:
  void scheduleSearch();
  // The query is taken by value so that it lives in the coroutine frame. A reference could dangle
  // after the first wait, when the caller's string may be gone. The same goes for the hit in
  // loadPrice().
  QCoro::Task<void> runSearch(QString query);
  // The generation is the one the lookup was started for. If a lookup starts at 3 and generation_
  // has moved on to 4 when the price arrives, the mismatch shows that the hit belongs to an older
  // search.
  QCoro::Task<void> loadPrice(market_data::SearchResult hit, int generation);
  void applyQuote(const market_data::MarketQuote& quote);
  QCoro::Task<void> runSave();
  void refreshHits();
  // The state is a pointer so that null can stand for a hit without an entry in prices_.
  QString priceTextOf(const market_data::SearchResult& hit, const HitQuoteState* state) const;
  std::vector<InstrumentType> visibleTypes() const;
  void listenTaxonomies();
  bool open() const { return !closed_; }

  ProviderContainer& scope_;
  // Shared ownership keeps the service alive for the dialog even if its provider is rebuilt
  // meanwhile.
  std::shared_ptr<const AssetSearchService> search_;
  std::optional<AppLogger> logger_;
  std::unique_ptr<DebounceTimer> timer_;
  bool advanced_ = false;
  // Has no initial value, so the constructor must set it before hits() or hitsModel() is called;
  // the latter dereferences it.
  AssetHitsModel* hits_;

  // Numbers are kept as the text typed, so half-finished input such as "12." survives until it is
  // checked or saved.
  QString symbol_, name_, price_, subType_, purchasePrice_, couponRate_, faceValue_, riskCategory_, customGroup_,
      isin_, cusip_, figi_, occ_;
  InstrumentType type_ = InstrumentType::equity;
  bool autoQuote_ = false;
  bool alternative_ = false;
  QString currency_;
  // Empty means that no date is set, so neither date needs a special day to say so.
  std::optional<QDate> maturityDate_, purchaseDate_;
  // Taxonomy id with its category id. An entry without a category records the empty choice, which
  // is not the same as having no entry. The vector itself doesn't prevent two entries for one
  // taxonomy, so code that adds one must look for an existing one first.
  std::vector<std::pair<std::string, std::optional<std::string>>> assignments_;
  bool saving_ = false;
  int generation_ = 0;
  bool searching_ = false, failed_ = false, searched_ = false;
  std::vector<market_data::SearchResult> results_;
  bool expanded_ = true;
  // Keyed by text rather than by row, so a price can be found whatever position its hit has.
  std::unordered_map<QString, HitQuoteState> prices_;
  // A copy, not a row number or pointer, so the pick stays valid when a new search replaces
  // results_.
  std::optional<market_data::SearchResult> picked_;
  std::optional<QString> provider_, mic_, providerSymbol_;
  // Kept beside the text because price_ alone can't tell whether the user or a quote wrote it;
  // currencyEdited_ does the same for the currency.
  bool priceEdited_ = false;
  bool currencyEdited_ = false;
  bool symbolTouched_ = false;
  bool validated_ = false;
  bool closed_ = false;
  std::optional<db::AssetRecord> result_;

  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  // Members are destroyed in reverse order, so the subscriptions go before the lists declared
  // above them.
  std::vector<ProviderSubscription> subscriptions_;
  // Shared so that a coroutine can hold a copy across a wait and still read it when the view model
  // is gone. After a wait this has to be tested before closed_, which is a member and can't be
  // read once the object is deleted.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::assets
