/*
 * Holds the state of the form that adds an asset: a debounced symbol search, a price lookup per
 * hit, the hand-filled fields and the final save. Typing leads through scheduleSearch to
 * runSearch, which lists hits and starts loadPrice for each; pickHit copies a hit into the fields,
 * and save validates them before runSave writes. The coroutines share two guards: alive_ tells
 * them whether the object still exists, and generation_ whether a search is still the current one.
 * closed_ is set before finished is emitted, so a form answers its caller once.
 */
#include "features/assets/presentation/asset_form_view_model.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>

#include "core/domain/occ_symbol.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/formatting/number_format.h"
#include "core/logging/logging_providers.h"
#include "core/money/currency.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/data/asset_search_service.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "features/taxonomy/domain/seeded_category_names.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::assets {

using market_data::MarketQuote;
using market_data::SearchResult;

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
const char* kFeature = "experimental.assetClassification";

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString failureText(std::exception_ptr e) {
  // Rethrowing is the way to look inside an exception_ptr. The first matching handler wins, so the
  // specific type stands before std::exception.
  try {
    std::rethrow_exception(e);
  } catch (const market_data::MarketDataException& x) {
    return x.toString();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return texts().commonUnexpectedError();
  }
}

std::optional<std::string> given(const QString& text) { return text.toStdString(); }

QString dayText(const std::optional<QDate>& d) {
  return d ? d->toString(QStringLiteral("yyyy-MM-dd")) : texts().commonOptional();
}

std::optional<db::UnixTime> unixOf(const std::optional<QDate>& d) {
  if (!d) return std::nullopt;
  // Midnight here is local time: at UTC+8, 5 March is stored as 16:00 UTC on 4 March.
  return db::UnixTime::fromSeconds(QDateTime(*d, QTime(0, 0)).toSecsSinceEpoch());
}

QString subtitleOf(const SearchResult& hit) {
  QStringList parts;
  // The market stands in when the exchange name is missing or empty. Absent parts are left out, so
  // the separator appears only between two texts.
  const QString exchange =
      hit.exchangeName && !hit.exchangeName->isEmpty() ? *hit.exchangeName : hit.market.value_or(QString());
  if (!exchange.isEmpty()) parts << exchange;
  if (hit.currency && !hit.currency->isEmpty()) parts << *hit.currency;
  return parts.join(QStringLiteral(" · "));
}

QString quoteText(const MarketQuote& q) { return QString::fromStdString(q.close.toString()) + u' ' + q.currency; }

class QtDebounceTimer final : public DebounceTimer {
 public:
  QtDebounceTimer() { timer_.setSingleShot(true); }
  void start(int milliseconds, std::function<void()> fire) override {
    // The previous callback must be disconnected first; otherwise connections would pile up and
    // one timeout would run old callbacks as well as the new one.
    QObject::disconnect(connection_);
    connection_ = QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    timer_.start(milliseconds);
  }
  void cancel() override {
    timer_.stop();
    QObject::disconnect(connection_);
  }

 private:
  QTimer timer_;
  QMetaObject::Connection connection_;
};

}  // namespace

std::unique_ptr<DebounceTimer> makeQtDebounceTimer() { return std::make_unique<QtDebounceTimer>(); }

// --- hits

int AssetHitsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent, meaning a row, has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AssetHitsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TitleRole: return r.title;
    case SubtitleRole: return r.subtitle;
    case PriceTextRole: return r.priceText;
    case PriceLoadingRole: return r.loading;
    default: return {};
  }
}

QHash<int, QByteArray> AssetHitsModel::roleNames() const {
  return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {PriceTextRole, "priceText"},
          {PriceLoadingRole, "priceLoading"}};
}

void AssetHitsModel::reset(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void AssetHitsModel::update(int row, Row value) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<std::size_t>(row)] = std::move(value);
  // Without a role list, dataChanged tells views to reread every role of this row.
  emit dataChanged(index(row), index(row));
}

// --- form

const QStringList& AssetFormViewModel::currencyList() {
  static const QStringList list{"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"};
  return list;
}

// A null timer selects the Qt one, so a caller can pass its own to control the debounce.
// Taxonomies are listened to only when the advanced feature is visible; otherwise both lists stay
// empty.
AssetFormViewModel::AssetFormViewModel(ProviderContainer& scope, QString defaultCurrency,
                                       std::unique_ptr<DebounceTimer> timer, QObject* parent)
    : QObject(parent), scope_(scope), timer_(timer ? std::move(timer) : makeQtDebounceTimer()),
      hits_(new AssetHitsModel(this)), currency_(std::move(defaultCurrency)) {
  search_ = scope_.read(assetSearchServiceProvider);
  logger_ = scope_.read(taggedLoggerProvider(QStringLiteral("标的搜索")));
  advanced_ = scope_.read(accessPolicyProvider).canSeeFeature(QString::fromLatin1(kFeature));
  if (advanced_) listenTaxonomies();
}

// Clearing the shared flag comes first: suspended coroutines hold their own reference to it and
// check it before they touch any member again.
AssetFormViewModel::~AssetFormViewModel() {
  *alive_ = false;
  if (timer_) timer_->cancel();
  // A dialog torn down from outside still answers its caller.
  if (!closed_) {
    closed_ = true;
    emit finished(false);
  }
}

void AssetFormViewModel::listenTaxonomies() {
  // Seeding first; the lists follow their streams for the dialog's life.
  subscriptions_.push_back(scope_.listen(taxonomy::taxonomyBootstrapProvider, [](const auto&) {},
                                         {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomiesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyRecord>>& v) {
        // The comma puts both expressions under the if, so changed is emitted only when the list
        // was replaced. Loading and error states keep the last list.
        if (v.hasValue() && open()) taxonomies_ = v.value(), emit changed();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomyCategoriesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyCategoryRecord>>& v) {
        if (v.hasValue() && open()) categories_ = v.value(), emit changed();
      },
      {.fireImmediately = true}));
}

QString AssetFormViewModel::symbolError() const {
  // This error may show from the first edit on, while the other fields wait for a save attempt. An
  // untouched form therefore opens without errors.
  if (!symbolTouched_ && !validated_) return {};
  return symbol_.trimmed().isEmpty() ? texts().assetsSymbolRequired() : QString();
}

QString AssetFormViewModel::nameError() const {
  if (!validated_) return {};
  return name_.trimmed().isEmpty() ? texts().assetsNameRequired() : QString();
}

QString AssetFormViewModel::priceError() const {
  // A blank price is valid because the price is optional; only text that does not parse is an
  // error.
  if (!validated_ || price_.trimmed().isEmpty()) return {};
  return tryParseDecimal(QStringView(price_)) ? QString() : texts().commonInvalidNumber();
}

QString AssetFormViewModel::purchasePriceError() const {
  // Checked only while the field would take part in the save, so a hidden bad value cannot block
  // it. Zero passes, a negative number does not.
  if (!validated_ || !advanced_ || !alternative_ || purchasePrice_.trimmed().isEmpty()) return {};
  const std::optional<Decimal> v = tryParseDecimal(QStringView(purchasePrice_));
  return v && !v->isNegative() ? QString() : texts().commonInvalidNumber();
}

QString AssetFormViewModel::purchaseDateText() const { return dayText(purchaseDate_); }
QString AssetFormViewModel::maturityDateText() const { return dayText(maturityDate_); }

std::vector<InstrumentType> AssetFormViewModel::visibleTypes() const {
  std::vector<InstrumentType> types;
  for (InstrumentType t : kInstrumentTypeValues) {
    // The current type stays in the list even when its kind is hidden, so that instrumentTypeIndex
    // can find it. This happens when a picked hit is an alternative asset and the feature is off.
    if (advanced_ || !isAlternativeAsset(t) || t == type_) types.push_back(t);
  }
  return types;
}

QStringList AssetFormViewModel::instrumentTypeLabels() const {
  QStringList labels;
  for (InstrumentType t : visibleTypes()) labels << l10n::instrumentTypeLabel(texts(), t);
  return labels;
}

int AssetFormViewModel::instrumentTypeIndex() const {
  const auto types = visibleTypes();
  return static_cast<int>(std::find(types.begin(), types.end(), type_) - types.begin());
}

QStringList AssetFormViewModel::currencyChoices() const {
  QStringList list = currencyList();
  // A currency outside the fixed list is appended, so currencyIndex finds a match. With eleven
  // fixed codes, an added CHF gets index 11.
  if (!list.contains(currency_)) list << currency_;
  return list;
}

int AssetFormViewModel::currencyIndex() const { return static_cast<int>(currencyChoices().indexOf(currency_)); }

// Builds one selector per taxonomy, in the order of taxonomies_, with its options in the order of
// categories_. selectTaxonomyCategory counts through the same two lists to turn indexes back into
// ids, so both orders must stay in step.
QVariantList AssetFormViewModel::taxonomySelectors() const {
  QVariantList out;
  if (!advanced_) return out;
  for (const db::TaxonomyRecord& t : taxonomies_) {
    QStringList options{texts().taxonomyNoSelection()};
    int index = 0;
    std::optional<std::string> chosen;
    for (const auto& [taxonomyId, categoryId] : assignments_) {
      if (taxonomyId == t.id) chosen = categoryId;
    }
    for (const db::TaxonomyCategoryRecord& c : categories_) {
      if (c.taxonomyId != t.id) continue;
      options << taxonomy::categoryDisplayName(texts(), c.id, QString::fromStdString(c.name));
      // Index 0 is the empty choice, so the first category of a taxonomy has index 1. An
      // assignment whose category is not in the list falls back to 0.
      if (chosen && *chosen == c.id) index = static_cast<int>(options.size()) - 1;
    }
    out << QVariantMap{{QStringLiteral("label"), taxonomy::taxonomyDisplayName(texts(), t.kind,
                                                                                QString::fromStdString(t.name))},
                       {QStringLiteral("options"), options},
                       {QStringLiteral("index"), index}};
  }
  return out;
}

QString AssetFormViewModel::priceTextOf(const SearchResult& hit, const HitQuoteState* state) const {
  // Empty text covers both a lookup not yet started and one still running; a finished lookup
  // without a quote gets its own message.
  if (!state || state->loading) return {};
  if (!state->quote) return texts().assetsSearchNoPrice();
  // Funds are shown with four decimals; for other types the formatter decides.
  const std::optional<int> digits = hit.type == u"fund" ? std::optional<int>(4) : std::nullopt;
  return formatQuotePrice(QLocale(), state->quote->close, state->quote->currency, digits);
}

QString AssetFormViewModel::pickTitle() const { return picked_ ? picked_->symbol + QStringLiteral(" · ") + picked_->name : QString(); }
QString AssetFormViewModel::pickSubtitle() const { return picked_ ? subtitleOf(*picked_) : QString(); }

QString AssetFormViewModel::pickPriceText() const {
  if (!picked_) return {};
  auto it = prices_.find(picked_->key());
  return priceTextOf(*picked_, it == prices_.end() ? nullptr : &it->second);
}

bool AssetFormViewModel::pickLoading() const {
  if (!picked_) return false;
  auto it = prices_.find(picked_->key());
  // A missing entry counts as not loading here. refreshHits treats it as loading instead, because
  // runSearch lists the hits just before it starts their lookups.
  return it != prices_.end() && it->second.loading;
}

// Rebuilds the visible rows from results_ and prices_, so it must be called after either changes.
// With an equal row count only rows that differ are updated, which spares the view a full reset
// each time a single price arrives.
void AssetFormViewModel::refreshHits() {
  std::vector<AssetHitsModel::Row> rows;
  for (const SearchResult& hit : results_) {
    auto it = prices_.find(hit.key());
    const HitQuoteState* state = it == prices_.end() ? nullptr : &it->second;
    rows.push_back({hit.symbol + QStringLiteral(" · ") + hit.name, subtitleOf(hit), priceTextOf(hit, state),
                    !state || state->loading});
  }
  if (rows.size() == hits_->rows().size()) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& old = hits_->rows()[i];
      if (old.title != rows[i].title || old.subtitle != rows[i].subtitle || old.priceText != rows[i].priceText ||
          old.loading != rows[i].loading)
        hits_->update(static_cast<int>(i), rows[i]);
    }
  } else {
    hits_->reset(std::move(rows));
  }
}

// --- search

void AssetFormViewModel::editSymbol(const QString& text) {
  if (closed_) return;
  symbol_ = text;
  symbolTouched_ = true;
  if (logger_) {
    logger_->debug(QStringLiteral("[标的搜索] 输入变化 | query=\"") + text + QStringLiteral("\" | 已选=") +
                   (picked_ ? picked_->symbol : QStringLiteral("-")));
  }
  // The edited text no longer names the picked listing. Its provider, exchange code and native
  // symbol are dropped, or a save would attach them to a different instrument.
  if (picked_) {
    picked_.reset();
    provider_.reset();
    mic_.reset();
    providerSymbol_.reset();
    autoQuote_ = false;
  } else if (autoQuote_) {
    autoQuote_ = false;
  }
  scheduleSearch();
  emit changed();
}

// Each edit restarts the wait, so only the last text of a quick run of keystrokes is searched.
// Blank text starts no search and clears the old hits.
void AssetFormViewModel::scheduleSearch() {
  timer_->cancel();
  const QString q = symbol_.trimmed();
  if (!q.isEmpty()) {
    if (logger_) logger_->debug(QStringLiteral("[标的搜索] 等待防抖 | query=\"") + q + QStringLiteral("\" | 延迟=350ms"));
    // The callback holds the flag weakly, so a pending timer does not keep it alive, and a
    // destroyed form makes the callback do nothing.
    std::weak_ptr<bool> alive = alive_;
    timer_->start(kDebounceMs, [this, alive, q] {
      if (alive.lock() && *alive.lock()) runSearch(q);
    });
    return;
  }
  // Raising the number makes a search still in flight stale, so its late answer cannot refill the
  // cleared list.
  ++generation_;
  if (logger_) logger_->debug(QStringLiteral("[标的搜索] 清空关键词，取消搜索"));
  if (!results_.empty() || searching_ || failed_ || searched_) {
    results_.clear();
    searching_ = failed_ = searched_ = false;
    refreshHits();
  }
}

// The query is taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> AssetFormViewModel::runSearch(QString query) {
  if (closed_) co_return;
  // Each search takes the next number. If "AA" got 1 and "AAPL" then got 2, a late answer for "AA"
  // finds 2 in generation_ and is dropped.
  const int g = ++generation_;
  // These copies live in the coroutine frame, so they remain usable after the wait even if the
  // form has been destroyed.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<const AssetSearchService> search = search_;
  const std::optional<AppLogger> logger = logger_;
  if (logger) {
    logger->info(QStringLiteral("[标的搜索] 触发搜索 | query=\"") + query + QStringLiteral("\" | generation=") +
                 QString::number(g));
  }
  searching_ = true;
  failed_ = searched_ = false;
  emit changed();
  std::vector<SearchResult> hits;
  bool ok = true;
  try {
    hits = co_await search->search(query);
  } catch (...) {
    ok = false;
    if (logger) {
      logger->error(QStringLiteral("[标的搜索] 搜索异常 | query=\"") + query + QStringLiteral("\" | generation=") +
                        QString::number(g),
                    failureText(std::current_exception()));
    }
  }
  // The flag must be tested first, since closed_ and generation_ are members and may no longer
  // exist.
  if (!*alive || closed_ || generation_ != g) {
    if (logger) {
      logger->debug(QStringLiteral("[标的搜索] 丢弃过期结果 | query=\"") + query + QStringLiteral("\" | generation=") +
                    QString::number(g) + QStringLiteral(" | 当前=") +
                    (*alive ? QString::number(generation_) : QStringLiteral("-")));
    }
    // searching_ is left alone: whatever raised the number, a newer search or a clear, has already
    // set it.
    co_return;
  }
  searching_ = false;
  searched_ = true;
  if (!ok) {
    failed_ = true;
    results_.clear();
    refreshHits();
    emit changed();
    co_return;
  }
  failed_ = false;
  const std::size_t total = hits.size();
  // The cap is applied before the rows are shown, so no price is requested for a hit the user
  // cannot see.
  if (hits.size() > kMaxHits) hits.resize(kMaxHits);
  if (logger) {
    logger->info(QStringLiteral("[标的搜索] 展示结果 | query=\"") + query + QStringLiteral("\" | 返回=") +
                 QString::number(total) + QStringLiteral(" | 展示=") + QString::number(hits.size()));
  }
  results_ = hits;
  refreshHits();
  emit changed();
  // The tasks are not awaited, so the lookups overlap and each row fills in when its own answer
  // arrives. The loop walks the local copy, which changes to results_ cannot disturb.
  for (const SearchResult& hit : hits) loadPrice(hit, g);
}

QCoro::Task<void> AssetFormViewModel::loadPrice(SearchResult hit, int g) {
  const QString key = hit.key();
  auto it = prices_.find(key);
  // A running lookup or a known quote is reused. A key whose last lookup ended without a quote is
  // asked again.
  if (it != prices_.end() && (it->second.loading || it->second.quote)) co_return;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<const AssetSearchService> search = search_;
  const std::optional<AppLogger> logger = logger_;
  if (logger) {
    logger->debug(QStringLiteral("[标的搜索] 逐行取价开始 | ") + hit.symbol + QStringLiteral(" | 来源=") + hit.providerId +
                  QStringLiteral(" | 原生代码=") + hit.providerSymbol);
  }
  // Marked before the wait, so a second request for the same key finds it loading and returns.
  prices_[key] = HitQuoteState{true, std::nullopt};
  // Stays empty when the lookup throws, so a failure is shown the same way as a missing price.
  std::optional<MarketQuote> quote;
  try {
    quote = co_await search->latest(hit);
  } catch (...) {
    if (logger) {
      logger->error(QStringLiteral("[标的搜索] 逐行取价异常 | ") + hit.symbol + QStringLiteral(" | 来源=") + hit.providerId,
                    failureText(std::current_exception()));
    }
  }
  if (!*alive || closed_) co_return;
  // The map lives as long as the dialog, so the answer is kept even when
  // the search moved on: a hit shown again later must not spin forever.
  prices_[key] = HitQuoteState{false, quote};
  if (generation_ == g) {
    if (logger) {
      if (quote) {
        logger->info(QStringLiteral("[标的搜索] 逐行取价成功 | ") + hit.symbol + QStringLiteral(" | 价格=") +
                     quoteText(*quote) + QStringLiteral(" | 来源=") + quote->provider);
      } else {
        logger->warning(QStringLiteral("[标的搜索] 逐行取价无结果 | ") + hit.symbol + QStringLiteral(" | 来源=") +
                        hit.providerId);
      }
    }
  } else if (logger) {
    logger->debug(QStringLiteral("[标的搜索] 丢弃过期取价 | ") + hit.symbol + QStringLiteral(" | generation=") +
                  QString::number(g));
  }
  // The quote reaches the fields only if its hit is still the picked one. The generation is not
  // tested, because a pick remains valid after its search has been replaced.
  if (picked_ && picked_->key() == key && quote) applyQuote(*quote);
  refreshHits();
  emit changed();
}

// Fills in price and currency from a quote, each only while the user has not set it by hand. It
// runs at once from pickHit when the quote is known, or later from loadPrice.
void AssetFormViewModel::applyQuote(const MarketQuote& quote) {
  if (closed_) return;
  if (logger_) {
    logger_->debug(QStringLiteral("[标的搜索] 应用报价 | 价格=") + quoteText(quote) + QStringLiteral(" | 价格已手改=") +
                   boolText(priceEdited_) + QStringLiteral(" | 币种已手改=") +
                   boolText(currencyEdited_));
  }
  if (!priceEdited_) {
    price_ = plainDecimal(quote.close);
    emit priceTextSet(price_);
  }
  if (!currencyEdited_) {
    const QString c = QString::fromStdString(normalizeCurrencyCode(quote.currency.toStdString()));
    // Only a three-character code is accepted; anything else leaves the current currency in place.
    if (c.size() == 3 && c != currency_) currency_ = c;
  }
  emit changed();
}

void AssetFormViewModel::pickHit(int row) {
  if (closed_ || row < 0 || row >= static_cast<int>(results_.size())) return;
  // A copy is needed, since results_ is cleared further down while the hit is still in use.
  const SearchResult hit = results_[static_cast<std::size_t>(row)];
  if (logger_) {
    logger_->info(QStringLiteral("[标的搜索] 选中标的 | ") + hit.symbol + QStringLiteral(" | 名称=") + hit.name +
                  QStringLiteral(" | 类型=") + hit.type + QStringLiteral(" | MIC=") +
                  hit.exchangeMic.value_or(QStringLiteral("-")) + QStringLiteral(" | 币种=") +
                  hit.currency.value_or(QStringLiteral("-")) + QStringLiteral(" | 来源=") + hit.providerId +
                  QStringLiteral(" | 原生代码=") + hit.providerSymbol);
  }
  symbol_ = hit.symbol;
  emit symbolTextSet(symbol_);
  name_ = hit.name;
  // A blank price holds nothing worth keeping, so the quote may fill it even if the user typed
  // there before. A typed price stays.
  if (price_.trimmed().isEmpty()) priceEdited_ = false;
  const InstrumentType type = instrumentTypeFromStorage(hit.type.toStdString());
  picked_ = hit;
  type_ = type;
  // Automatic quotes start on for ordinary types and off for alternative assets and for the type
  // other.
  autoQuote_ = type == InstrumentType::other ? false : !isAlternativeAsset(type);
  alternative_ = isAlternativeAsset(type);
  mic_ = hit.exchangeMic;
  providerSymbol_ = hit.providerSymbol;
  provider_ = hit.providerId;
  // The listing's currency replaces an earlier choice by hand, and the quote may still refine it
  // until the user chooses again.
  currencyEdited_ = false;
  if (hit.currency) {
    const QString c = QString::fromStdString(normalizeCurrencyCode(hit.currency->toStdString()));
    if (c.size() == 3) currency_ = c;
  }
  results_.clear();
  searching_ = failed_ = searched_ = false;
  expanded_ = true;
  refreshHits();
  // A known quote is applied now, and an unknown key starts a lookup. A lookup still running needs
  // nothing here: loadPrice sees that its key is the picked one and applies the quote itself.
  auto it = prices_.find(hit.key());
  if (it != prices_.end() && it->second.quote) {
    applyQuote(*it->second.quote);
  } else if (it == prices_.end()) {
    loadPrice(hit, generation_);
  }
  emit changed();
}

void AssetFormViewModel::clearSearch() {
  if (closed_) return;
  if (logger_) logger_->debug(QStringLiteral("[标的搜索] 清空搜索框"));
  timer_->cancel();
  // Stopping the timer covers a search not yet started; raising the number covers one already
  // sent. Name, price and type keep their values.
  ++generation_;
  symbol_.clear();
  emit symbolTextSet(symbol_);
  picked_.reset();
  provider_.reset();
  mic_.reset();
  providerSymbol_.reset();
  autoQuote_ = false;
  results_.clear();
  searching_ = failed_ = searched_ = false;
  expanded_ = true;
  refreshHits();
  emit changed();
}

void AssetFormViewModel::toggleResults() {
  expanded_ = !expanded_;
  emit changed();
}

// --- other controls

void AssetFormViewModel::setName(const QString& text) {
  // Returning on equal text keeps a field that writes back the value it was given from causing
  // endless notifications.
  if (name_ == text) return;
  name_ = text;
  emit changed();
}

void AssetFormViewModel::editPrice(const QString& text) {
  price_ = text;
  // Set even when the text is unchanged: any edit by hand protects the price from later quotes.
  priceEdited_ = true;
  emit changed();
}

void AssetFormViewModel::selectInstrumentType(int index) {
  // The index refers to the list as shown before the change. Choosing a new type can shorten that
  // list, because a hidden kind stays in it only while selected.
  const auto types = visibleTypes();
  if (index < 0 || index >= static_cast<int>(types.size())) return;
  type_ = types[static_cast<std::size_t>(index)];
  // Choosing this type switches automatic quotes off, and changing to another type later does not
  // switch them back on.
  if (type_ == InstrumentType::other) autoQuote_ = false;
  alternative_ = isAlternativeAsset(type_);
  emit changed();
}

void AssetFormViewModel::setAutoQuote(bool on) {
  if (autoQuote_ == on) return;
  autoQuote_ = on;
  emit changed();
}

void AssetFormViewModel::setAlternative(bool on) {
  if (alternative_ == on) return;
  alternative_ = on;
  // Turning the mark on stops automatic quotes; turning it off again leaves them stopped.
  if (on) autoQuote_ = false;
  emit changed();
}

// Each use below expands to a setter that stores the text and notifies only on a real change. The
// text is not checked here; parsing waits until validation or saving.
#define CINDRAL_TEXT_SETTER(fn, member) \
  void AssetFormViewModel::fn(const QString& text) { \
    if (member == text) return;                       \
    member = text;                                    \
    emit changed();                                   \
  }
CINDRAL_TEXT_SETTER(setSubType, subType_)
CINDRAL_TEXT_SETTER(setPurchasePriceText, purchasePrice_)
CINDRAL_TEXT_SETTER(setCouponRate, couponRate_)
CINDRAL_TEXT_SETTER(setFaceValue, faceValue_)
CINDRAL_TEXT_SETTER(setRiskCategory, riskCategory_)
CINDRAL_TEXT_SETTER(setCustomGroup, customGroup_)
CINDRAL_TEXT_SETTER(setIsin, isin_)
CINDRAL_TEXT_SETTER(setCusip, cusip_)
CINDRAL_TEXT_SETTER(setFigi, figi_)
CINDRAL_TEXT_SETTER(setOccSymbol, occ_)
#undef CINDRAL_TEXT_SETTER

void AssetFormViewModel::selectCurrency(int index) {
  const QStringList choices = currencyChoices();
  if (index < 0 || index >= choices.size()) return;
  currency_ = choices[index];
  // From now on a quote no longer changes the currency, until another hit is picked.
  currencyEdited_ = true;
  emit changed();
}

void AssetFormViewModel::setMaturityDate(QDate date) {
  // Both limits are inclusive, and a date outside them is ignored, so the earlier value stays.
  // Maturity may run to 2200, a purchase date only to 2100.
  if (!date.isValid() || date < QDate(1900, 1, 1) || date > QDate(2200, 1, 1)) return;
  maturityDate_ = date;
  emit changed();
}

void AssetFormViewModel::setPurchaseDate(QDate date) {
  if (!date.isValid() || date < QDate(1900, 1, 1) || date > QDate(2100, 1, 1)) return;
  purchaseDate_ = date;
  emit changed();
}

void AssetFormViewModel::selectTaxonomyCategory(int taxonomyIndex, int optionIndex) {
  if (taxonomyIndex < 0 || taxonomyIndex >= static_cast<int>(taxonomies_.size())) return;
  const std::string& taxonomyId = taxonomies_[static_cast<std::size_t>(taxonomyIndex)].id;
  std::optional<std::string> categoryId;
  int n = 0;
  for (const db::TaxonomyCategoryRecord& c : categories_) {
    if (c.taxonomyId != taxonomyId) continue;
    // Counts only this taxonomy's categories, starting at 1. With categories A1, B1, A2, option 2
    // of taxonomy A selects A2.
    if (++n == optionIndex) categoryId = c.id;
  }
  // An index beyond the options changes nothing; without this test it would store an assignment
  // without a category.
  if (optionIndex != 0 && !categoryId) return;
  auto it = std::find_if(assignments_.begin(), assignments_.end(), [&](const auto& p) { return p.first == taxonomyId; });
  if (optionIndex == 0) {
    // The empty choice stores nothing.
    if (it != assignments_.end()) assignments_.erase(it);
  } else if (it != assignments_.end()) {
    it->second = categoryId;
  } else {
    assignments_.emplace_back(taxonomyId, categoryId);
  }
  emit changed();
}

// --- save

void AssetFormViewModel::save() {
  if (closed_ || saving_) return;
  // Must be set before the checks below, because most of the error getters return empty text until
  // it is.
  validated_ = true;
  emit changed();
  if (!symbolError().isEmpty() || !nameError().isEmpty() || !priceError().isEmpty() ||
      !purchasePriceError().isEmpty()) {
    if (logger_) logger_->warning(QStringLiteral("[标的搜索] 保存校验未通过 | 不提交"));
    return;
  }
  runSave();
}

// Writes the asset first, then its price and its taxonomy choices, since both need the saved id.
// Everything used after the first wait is held in locals, so the writes can finish even if the
// form is destroyed meanwhile.
QCoro::Task<void> AssetFormViewModel::runSave() {
  std::shared_ptr<bool> alive = alive_;
  const std::optional<AppLogger> logger = logger_;
  // Access is read again at save time, so the stored fields follow the policy in force now and not
  // the one at opening.
  const bool advanced = scope_.read(accessPolicyProvider).canSeeFeature(QString::fromLatin1(kFeature));
  const QString symbol = symbol_.trimmed();
  if (logger) {
    logger->info(QStringLiteral("[标的搜索] 保存标的 | 代码=") + symbol + QStringLiteral(" | 名称=") + name_.trimmed() +
                 QStringLiteral(" | 类型=") + QString::fromUtf8(storageKey(type_).data(), storageKey(type_).size()) +
                 QStringLiteral(" | 币种=") + currency_ + QStringLiteral(" | MIC=") + mic_.value_or(QStringLiteral("-")) +
                 QStringLiteral(" | 自动行情=") + boolText(autoQuote_) + QStringLiteral(" | 来源=") +
                 provider_.value_or(QStringLiteral("自动")) + QStringLiteral(" | 手工价格=") +
                 boolText(priceEdited_) + QStringLiteral(" | 进阶字段=") +
                 boolText(advanced));
  }
  // While this is set, save and cancel return at once.
  saving_ = true;
  emit changed();
  std::shared_ptr<AssetRepository> assets = scope_.read(assetRepositoryProvider);
  std::shared_ptr<taxonomy::TaxonomyRepository> taxonomies = scope_.read(taxonomy::taxonomyRepositoryProvider);
  try {
    AssetFindOrCreateRequest r;
    r.instrumentType = type_;
    r.name = name_.toStdString();
    r.symbol = symbol_.toStdString();
    r.quoteCurrency = currency_.toStdString();
    r.quoteMode = autoQuote_ ? "market" : "manual";
    // A preferred provider is sent only with automatic quotes, whereas the native symbol and
    // exchange code are sent whenever a pick supplied them.
    if (autoQuote_ && provider_) r.preferredProvider = provider_->toStdString();
    if (providerSymbol_) r.providerSymbol = providerSymbol_->toStdString();
    if (mic_) r.exchangeMic = mic_->toStdString();
    r.isAlternative = alternative_;
    if (advanced) {
      const std::optional<OccSymbol> occ = parseOccSymbol(occ_.toStdString());
      if (alternative_) {
        r.purchasePrice = tryParseDecimal(QStringView(purchasePrice_));
        r.purchaseDate = unixOf(purchaseDate_);
        r.subType = given(subType_);
      }
      r.isin = given(isin_);
      r.cusip = given(cusip_);
      r.figi = given(figi_);
      r.occSymbol = given(occ_);
      r.riskCategory = given(riskCategory_);
      r.customGroup = given(customGroup_);
      // Text that does not parse as an option symbol is still sent as typed above; only the
      // derived option fields are left out.
      if (occ) {
        r.optionType = occ->optionType;
        r.strike = occ->strike;
        r.expiry = unixOf(occ->expiry);
      }
    }
    // Bond fields depend on the type alone and are sent without the advanced feature. Text that
    // does not parse leaves its field empty.
    if (type_ == InstrumentType::bond) {
      r.couponRate = tryParseDecimal(QStringView(couponRate_));
      r.faceValue = tryParseDecimal(QStringView(faceValue_));
      r.maturityDate = unixOf(maturityDate_);
    }
    // Copied before the first wait, since the user can still change these fields while the save is
    // running.
    const auto changes = assignments_;
    const std::optional<Decimal> price = tryParseDecimal(QStringView(price_));
    const std::string currency = currency_.toStdString();

    db::AssetRecord saved = co_await assets->findOrCreate(std::move(r));
    // A blank, zero or negative price adds no price row; the asset itself is saved all the same.
    if (price && price->isPositive()) {
      co_await assets->savePrice(saved.id, currency, *price);
      if (logger) {
        logger->info(QStringLiteral("[标的搜索] 保存手工价格 | ") + symbol + QStringLiteral(" | 价格=") +
                     QString::fromStdString(price->toString()) + u' ' + QString::fromStdString(currency));
      }
    }
    if (advanced && !changes.empty()) co_await taxonomies->setAssignments(saved.id, changes);
    if (logger) {
      logger->info(QStringLiteral("[标的搜索] 保存成功 | ") + symbol + QStringLiteral(" | id=") +
                   QString::fromStdString(saved.id) + QStringLiteral(" | 行情模式=") +
                   QString::fromStdString(saved.quoteMode) + QStringLiteral(" | 来源=") +
                   QString::fromStdString(saved.preferredProvider.value_or("自动")) + QStringLiteral(" | 分类=") +
                   QString::number(changes.size()));
    }
    // The data is already stored here; a form that has gone or closed only skips its own update.
    if (!*alive || closed_) co_return;
    // The result and closed_ must be in place before finished is emitted, because assetFormResult
    // reads the result when that signal wakes it. No member is used after the signal, as its
    // receivers may dispose of the form.
    result_ = std::move(saved);
    saving_ = false;
    closed_ = true;
    timer_->cancel();
    emit changed();
    emit finished(true);
  } catch (...) {
    const QString message = failureText(std::current_exception());
    if (logger) logger->error(QStringLiteral("[标的搜索] 保存失败 | 代码=") + symbol, message);
    if (!*alive || closed_) co_return;
    // The form stays open with its fields unchanged, so the user can correct them and save again.
    saving_ = false;
    emit changed();
    emit errorShown(message);
  }
}

void AssetFormViewModel::cancel() {
  // A running save cannot be cancelled from here, so the form waits for its outcome.
  if (saving_) return;
  close();
}

void AssetFormViewModel::close() {
  // Repeated calls do nothing, and neither does the destructor's own signal afterwards. A save
  // still running when this is reached finishes its writes but leaves the result empty.
  if (closed_) return;
  closed_ = true;
  timer_->cancel();
  subscriptions_.clear();
  emit changed();
  emit finished(false);
}

}  // namespace cindral::assets
