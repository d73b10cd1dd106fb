/*
 * Drives a dialog about one holding at a time: formatted summary figures, plus a value text and a
 * percent text for each target kind. Stored targets fill the texts, and an edit on one side
 * recomputes the other from the market value or the cost per unit. Saving parses the value texts
 * again and sends the changed ones to the target store. Moving to another entry refills the texts
 * and is refused while a save runs. A save can outlast the dialog, so it works on copies and
 * checks that the model is still there and open before touching it again.
 */
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"

#include <QPointer>

#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_charts.h"
#include "features/portfolio/presentation/widgets/portfolio_colors.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Adapts the repository to the store interface, so the model depends on that interface and not on
// the repository.
class RepositoryTargetStore final : public HoldingTargetStore {
 public:
  explicit RepositoryTargetStore(std::shared_ptr<WidgetTargetRepository> repo) : repo_(std::move(repo)) {}
  QCoro::Task<void> save(std::string logicalId, std::string subjectKey, std::string targetKey, Decimal value,
                         std::string valueKind, std::string currency) override {
    // The copy lives in the coroutine frame and keeps the repository alive across the suspension,
    // even if this store is destroyed meanwhile.
    auto repo = repo_;
    co_await repo->save(std::move(logicalId), std::move(subjectKey), std::move(targetKey), std::move(value),
                        std::move(valueKind), std::move(currency));
  }
  QCoro::Task<void> clear(std::string logicalId, std::string subjectKey, std::string targetKey) override {
    auto repo = repo_;
    co_await repo->clear(std::move(logicalId), std::move(subjectKey), std::move(targetKey));
  }

 private:
  std::shared_ptr<WidgetTargetRepository> repo_;
};

QString nameOf(const HoldingChartEntry& e) { return QString::fromStdString(e.item.displayName()); }

// Goes through fixed notation with eight decimals, so 0.00001 becomes "0.00001000" and not an
// exponent form. A missing, infinite or NaN input gives no value.
std::optional<Decimal> decimalOfDouble(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return Decimal::tryParse(QString::number(*v, 'f', 8).toStdString());
}

// One label and value pair for QML. "hasColor" tells whether "color" means anything; without a
// colour it is an invalid QColor.
QVariantMap cell(QString label, QString value, std::optional<QRgb> color = std::nullopt) {
  return {{QStringLiteral("label"), label},
          {QStringLiteral("value"), value},
          {QStringLiteral("hasColor"), color.has_value()},
          {QStringLiteral("color"), color ? QColor::fromRgba(*color) : QColor()}};
}

}  // namespace

std::shared_ptr<HoldingTargetStore> repositoryTargetStore(std::shared_ptr<WidgetTargetRepository> repository) {
  return std::make_shared<RepositoryTargetStore>(std::move(repository));
}

// The kind stored beside the number: a build target is an amount of money for the whole position,
// the others are prices per unit.
std::string_view holdingTargetValueKind(HoldingTargetKind kind) noexcept {
  return kind == HoldingTargetKind::build ? "amount" : "price";
}

// Rounds to two decimals and pads to exactly two: 1200 gives "1200.00" and 12.5 gives "12.50".
QString holdingBuildTargetText(const Decimal& value) {
  QString s = QString::fromStdString(value.rounded(2).toString());
  const qsizetype dot = s.indexOf(QLatin1Char('.'));
  if (dot < 0) return s + QStringLiteral(".00");
  while (s.size() - dot - 1 < 2) s += QLatin1Char('0');
  return s;
}

// Whole percentages stay without decimals, others get exactly one: 12.34 gives "12.3". The check
// for a dot covers a value that rounds to a whole number, so 12.04 still reads "12.0".
QString holdingPercentText(const Decimal& percent) {
  if (percent.isInteger()) return plainDecimal(percent.rounded(0));
  QString s = QString::fromStdString(percent.rounded(1).toString());
  if (!s.contains(QLatin1Char('.'))) s += QStringLiteral(".0");
  return s;
}

HoldingDetailDialogModel::HoldingDetailDialogModel(HoldingDetailDialogArgs args,
                                                   std::shared_ptr<HoldingTargetStore> store, QLocale locale,
                                                   QObject* parent)
    : QObject(parent), args_(std::move(args)), store_(std::move(store)), locale_(std::move(locale)) {
  // An empty list means the dialog was opened for a single holding.
  std::vector<HoldingChartEntry> list = args_.entries.empty() ? std::vector{args_.entry} : args_.entries;
  // Matched by id. When the list has the holding, the list's own copy is the one shown, not
  // args_.entry.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.item.id == args_.entry.item.id; });
  if (it != list.end()) {
    // Taken before the move, while the list still owns its elements.
    index_ = static_cast<int>(it - list.begin());
    entries_ = std::move(list);
  } else {
    // The requested holding is not in the list, so it goes in front and stays the one shown first.
    entries_.push_back(args_.entry);
    entries_.insert(entries_.end(), list.begin(), list.end());
    index_ = 0;
  }
  resetFields();
}

// A running saveAsync() shares this flag and reads it after its last suspension, so it can tell
// that the model is gone.
HoldingDetailDialogModel::~HoldingDetailDialogModel() { *alive_ = false; }

// Symbol and name joined, such as "ABC · Example Fund"; a name that is blank after trimming leaves
// the symbol alone.
QString HoldingDetailDialogModel::title() const {
  const auto& item = entry().item;
  const QString symbol = QString::fromStdString(item.symbol);
  const QString name = QString::fromStdString(item.name).trimmed();
  return name.isEmpty() ? symbol : symbol + QStringLiteral(" · ") + name;
}

QString HoldingDetailDialogModel::previousLabel() const {
  if (!canSwitchEntries()) return {};
  // The size is added before subtracting one so that the index never goes below zero: at index 0
  // of 3 this is (0 + 3 - 1) % 3 = 2, the last entry.
  return nameOf(entries_[(index_ + entries_.size() - 1) % entries_.size()]);
}
QString HoldingDetailDialogModel::nextLabel() const {
  if (!canSwitchEntries()) return {};
  return nameOf(entries_[(index_ + 1) % entries_.size()]);
}
QString HoldingDetailDialogModel::previousTooltip() const {
  return canSwitchEntries() ? texts().commonPrevious() + QStringLiteral(": ") + previousLabel() : QString();
}
QString HoldingDetailDialogModel::nextTooltip() const {
  return canSwitchEntries() ? texts().commonNext() + QStringLiteral(": ") + nextLabel() : QString();
}

// Builds eight cells whose order depends on the column count. Figures that need a market value
// show the "no price" text when the holding is unpriced, and the gain cells then carry no colour.
QVariantList HoldingDetailDialogModel::summaryCells(int columns) const {
  const auto& e = entry();
  const auto& item = e.item;
  const QString cur = currency();
  const auto& market = args_.theme.market;
  const auto cpu = costPerUnitFor(item.costBasis, item.quantity);
  const QString vol = formatPercent(locale_, decimalOfDouble(e.volatility));
  const QVariantMap quantity = cell(texts().dashboardHoldingsQuantity(), formatQuantity(locale_, item.quantity, 2));
  const QVariantMap risk = cell(texts().dashboardHoldingsVolatility() + QStringLiteral("·") + texts().taxonomyKindRisk(),
                                vol + QStringLiteral("·") + holdingRiskTierLabel(texts(), e.tier),
                                holdingRiskColor(args_.theme.brightness, e.tier));
  // Without a market value the gain is unknown, not a dash.
  const bool unpriced = holdingIsUnpriced(e);
  const QString noPrice = texts().portfolioNoPrice();
  const QVariantMap unrealised =
      unpriced ? cell(texts().dashboardHoldingsUnrealized(), noPrice)
               : cell(texts().dashboardHoldingsUnrealized(), formatMoney(locale_, item.unrealizedPnl, cur, {2, true}),
                      portfolio::gainColor(market, item.unrealizedPnl));
  const QVariantMap ratio =
      unpriced ? cell(texts().dashboardHoldingsGroupPnlShort(), noPrice)
               : cell(texts().dashboardHoldingsGroupPnlShort(),
                      formatPercent(locale_, item.unrealizedPnlRatio, {.decimalDigits = 2, .isSigned = true}),
                      portfolio::gainColor(market, item.unrealizedPnlRatio));
  const QVariantMap avg = cell(texts().dashboardHoldingsAverageCost(), formatMoney(locale_, cpu, cur));
  const QVariantMap price = cell(texts().dashboardHoldingsMarketPrice(),
                                 item.price ? formatMoney(locale_, item.price, cur) : noPrice);
  const QVariantMap cost = cell(texts().portfolioCost(), formatMoney(locale_, item.costBasis, cur));
  const QVariantMap value = cell(texts().dashboardHoldingsMarketValueLabel(),
                                 unpriced ? noPrice : formatMoney(locale_, item.marketValue, cur));
  // Read row by row, three columns put the gain ratio right under the unrealised gain. With two
  // columns the same two cells share the second row.
  if (columns >= 3) return {quantity, risk, unrealised, avg, price, ratio, cost, value};
  return {quantity, risk, unrealised, ratio, avg, price, cost, value};
}

// Tells whether a percentage has a base to refer to: the market value for a build target, the cost
// per unit for the others. A base of zero or below does not count.
bool HoldingDetailDialogModel::percentPossible(HoldingTargetKind kind) const {
  const auto& item = entry().item;
  if (kind == HoldingTargetKind::build) return item.marketValue && item.marketValue->isPositive();
  const auto cpu = costPerUnitFor(item.costBasis, item.quantity);
  return cpu && cpu->isPositive();
}

// Counterpart of targetFromPercent(): both use the same base for a kind, so the two texts of a
// field describe the same target. The result is empty when the base is missing.
std::optional<Decimal> HoldingDetailDialogModel::percentFromTarget(HoldingTargetKind kind, const Decimal& value) const {
  const auto& item = entry().item;
  if (kind == HoldingTargetKind::build) {
    if (!item.marketValue) return std::nullopt;
    return marketValuePercentFromTargetAmount(*item.marketValue, value);
  }
  const auto cpu = costPerUnitFor(item.costBasis, item.quantity);
  if (!cpu) return std::nullopt;
  return percentFromTargetPrice(*cpu, kind == HoldingTargetKind::stopLoss, value);
}

std::optional<Decimal> HoldingDetailDialogModel::targetFromPercent(HoldingTargetKind kind, const Decimal& percent) const {
  const auto& item = entry().item;
  if (kind == HoldingTargetKind::build) {
    if (!item.marketValue) return std::nullopt;
    return targetAmountFromMarketValuePercent(*item.marketValue, percent);
  }
  const auto cpu = costPerUnitFor(item.costBasis, item.quantity);
  if (!cpu) return std::nullopt;
  return targetPriceFromPercent(*cpu, kind == HoldingTargetKind::stopLoss, percent);
}

// Build amounts are cut to cents for display; prices are not rounded here, since a unit price may
// need more decimals.
QString HoldingDetailDialogModel::targetText(HoldingTargetKind kind, const Decimal& value) const {
  return kind == HoldingTargetKind::build ? holdingBuildTargetText(value) : plainDecimal(value);
}

std::optional<Decimal> HoldingDetailDialogModel::parse(const QString& text) const {
  QString t = text.trimmed();
  // A decimal comma typed in a comma locale; grouping commas otherwise.
  if (locale_.decimalPoint() == QStringLiteral(",")) {
    // Must come before the comma turns into a dot. Where the group separator is a dot, "1.234,5"
    // becomes "1234,5" and then "1234.5"; in the other order the new decimal point would be
    // removed too.
    t.remove(locale_.groupSeparator());
    t.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  return tryParseDecimal(t);
}

// Rebuilds the texts from the shown entry's targets and drops unsaved edits and the error. The
// constructor, an entry switch and a finished save all end here. A kind without a target gets
// empty texts.
void HoldingDetailDialogModel::resetFields() {
  fields_.clear();
  for (HoldingTargetKind kind : args_.targetKinds) {
    Field f{kind, {}, {}, {}};
    // From the decimal itself, so an untouched field reads back equal.
    if (const auto target = entry().target(kind)) {
      f.value = targetText(kind, *target);
      if (const auto pct = percentFromTarget(kind, *target)) f.percent = holdingPercentText(*pct);
    }
    // Remembers the text as filled in, which is how a save recognises an untouched field. A build
    // target of 1234.567 shows as "1234.57"; comparing numbers would see a change there, comparing
    // texts does not.
    f.filledValue = f.value;
    fields_.push_back(std::move(f));
  }
  error_.clear();
  emit editorsChanged();
  emit stateChanged();
}

QVariantList HoldingDetailDialogModel::editors() const {
  QVariantList out;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    // The line colour follows the kind: the accent for build, the market's rise colour for take
    // profit and its fall colour for the remaining kind.
    const QRgb line = f.kind == HoldingTargetKind::build        ? args_.accentColor
                      : f.kind == HoldingTargetKind::takeProfit ? args_.theme.market.up
                                                                : args_.theme.market.down;
    const QString valueLabel = f.kind == HoldingTargetKind::build ? texts().dashboardHoldingsTargetAmount()
                                                                  : texts().dashboardHoldingsTargetUnitPrice();
    const QString percentLabel = f.kind == HoldingTargetKind::build ? texts().dashboardHoldingsTargetMarketValueRatio()
                                 : f.kind == HoldingTargetKind::takeProfit
                                     ? texts().dashboardHoldingsTargetGainPercent()
                                     : texts().dashboardHoldingsTargetLossPercent();
    out.push_back(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(storageKey(f.kind).data())},
                              {QStringLiteral("label"), holdingTargetKindLabel(texts(), f.kind)},
                              {QStringLiteral("lineColor"), QColor::fromRgba(line)},
                              {QStringLiteral("valueLabel"), valueLabel},
                              {QStringLiteral("percentLabel"), percentLabel},
                              {QStringLiteral("valueText"), f.value},
                              {QStringLiteral("percentText"), f.percent},
                              {QStringLiteral("percentEnabled"), percentPossible(f.kind) && !args_.readOnly},
                              {QStringLiteral("hint"), hintText(static_cast<int>(i))}});
  }
  return out;
}

// Takes an index from QML, so one out of range gives an empty text.
QString HoldingDetailDialogModel::valueText(int editor) const {
  return editor >= 0 && editor < static_cast<int>(fields_.size()) ? fields_[editor].value : QString();
}
QString HoldingDetailDialogModel::percentText(int editor) const {
  return editor >= 0 && editor < static_cast<int>(fields_.size()) ? fields_[editor].percent : QString();
}

// Explains the typed target in words, worked out afresh from the current text. Text that does not
// parse, or is not above zero, gives no hint.
QString HoldingDetailDialogModel::hintText(int editor) const {
  if (editor < 0 || editor >= static_cast<int>(fields_.size())) return {};
  const Field& f = fields_[editor];
  const auto value = parse(f.value);
  if (!value || !value->isPositive()) return {};
  const auto& item = entry().item;
  if (f.kind != HoldingTargetKind::build) {
    if (!item.price || !item.price->isPositive()) return {};
    // Distance from the current price as a ratio: a target of 110 at a price of 100 gives 1.1 - 1
    // = 0.1, shown as a percentage.
    const double d = Decimal::divide(*value, *item.price, 8, DecimalRounding::TowardZero).toDouble() - 1;
    return texts().dashboardHoldingsTargetDistanceFromPrice(formatCompactPercent(locale_, std::optional<double>(d)));
  }
  if (!item.marketValue) return {};
  // What has to be bought or sold to reach the target: 1500 against a market value of 1200 leaves
  // 300 to add, 1000 leaves 200 to reduce.
  const Decimal delta = *value - *item.marketValue;
  if (delta.isZero()) return texts().dashboardHoldingsTargetNoAdjustment();
  const QString amount = formatMoney(locale_, delta.abs(), currency());
  QString text = delta.isPositive() ? texts().dashboardHoldingsTargetAddAmount(amount)
                                    : texts().dashboardHoldingsTargetReduceAmount(amount);
  if (item.price && item.price->isPositive()) {
    // An approximate whole number of units: 300 at a price of 70 is 4.28571428, shown as 4.
    // Without a positive price the hint ends after the amount.
    const Decimal shares = Decimal::divide(delta.abs(), *item.price, 8, DecimalRounding::TowardZero).rounded(0);
    text += QLatin1Char(' ') + texts().dashboardHoldingsTargetSharesApprox(formatQuantity(locale_, shares));
  }
  return text;
}

// Keeps the typed text as it is and rewrites just the percent side, so the cursor's own field is
// not reformatted while typing.
void HoldingDetailDialogModel::setValueText(int editor, const QString& text) {
  if (args_.readOnly || editor < 0 || editor >= static_cast<int>(fields_.size())) return;
  Field& f = fields_[editor];
  // Equal text changes nothing, which also stops a field that echoes its new text back from
  // starting another round.
  if (f.value == text) return;
  f.value = text;
  const auto value = parse(text);
  const auto pct = value ? percentFromTarget(f.kind, *value) : std::nullopt;
  f.percent = pct ? holdingPercentText(*pct) : QString();
  emit editorsChanged();
}

// The mirror of setValueText(): the percent stays as typed and the value text is derived from it,
// or emptied when no value follows. Saving reads the value text alone.
void HoldingDetailDialogModel::setPercentText(int editor, const QString& text) {
  if (args_.readOnly || editor < 0 || editor >= static_cast<int>(fields_.size())) return;
  Field& f = fields_[editor];
  if (f.percent == text) return;
  f.percent = text;
  const auto pct = parse(text);
  const auto value = pct ? targetFromPercent(f.kind, *pct) : std::nullopt;
  f.value = value ? targetText(f.kind, *value) : QString();
  emit editorsChanged();
}

// Empties the texts only. The stored target goes away when save() finds the value text empty and
// different from the filled one.
void HoldingDetailDialogModel::clearTarget(int editor) {
  if (args_.readOnly || editor < 0 || editor >= static_cast<int>(fields_.size())) return;
  fields_[editor].value.clear();
  fields_[editor].percent.clear();
  error_.clear();
  emit editorsChanged();
  emit stateChanged();
}

void HoldingDetailDialogModel::switchEntry(int step) {
  if (saving_ || !canSwitchEntries()) return;
  const int n = static_cast<int>(entries_.size());
  // The remainder of a negative number is negative in C++, so n is added and the remainder taken
  // again: index 0 with step -1 and n = 3 gives -1, then 2.
  index_ = ((index_ + step) % n + n) % n;
  emit entryChanged();
  resetFields();
}

// The task is not awaited. A QCoro task starts at once and runs on after its handle is dropped.
void HoldingDetailDialogModel::save() { saveAsync(); }

QCoro::Task<void> HoldingDetailDialogModel::saveAsync() {
  if (args_.readOnly || saving_) co_return;
  // Validate every field first: nothing is written on bad input.
  std::vector<std::optional<Decimal>> values;
  // An empty text adds an empty value instead of being skipped, so values[i] keeps belonging to
  // fields_[i]. Zero and negative numbers count as bad input.
  for (const Field& f : fields_) {
    const QString t = f.value.trimmed();
    if (t.isEmpty()) {
      values.emplace_back();
      continue;
    }
    const auto v = parse(t);
    if (!v || !v->isPositive()) {
      error_ = texts().dashboardHoldingsTargetInvalid();
      emit stateChanged();
      co_return;
    }
    values.push_back(v);
  }
  // From here until the save ends, a second save and an entry switch are refused.
  saving_ = true;
  error_.clear();
  emit stateChanged();
  // The model may be destroyed while a write is suspended, so what the loop needs is copied into
  // the coroutine first, including the entry and the store.
  auto alive = alive_;
  QPointer<HoldingDetailDialogModel> self(this);
  const HoldingChartEntry shown = entry();
  const std::string logicalId = args_.logicalId;
  const std::string currencyCode = args_.displayCurrency;
  auto store = store_;
  std::vector<std::pair<HoldingTargetKind, std::optional<Decimal>>> plan;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // A field the user did not touch writes nothing, whatever rounding or
    // conversion its text went through.
    if (fields_[i].value == fields_[i].filledValue) continue;
    // Empty means clear the target, a number means store it.
    plan.emplace_back(fields_[i].kind, values[i]);
  }
  std::exception_ptr failure;
  try {
    for (const auto& [kind, value] : plan) {
      const auto current = shown.target(kind);
      const std::string key(storageKey(kind));
      if (!value) {
        // With no stored target there is nothing to clear, so the store is not called.
        if (current) co_await store->clear(logicalId, shown.item.id, key);
        continue;
      }
      // A text can differ and still mean the same number, such as "12.50" and "12.5"; that needs
      // no write.
      if (current && *current == *value) continue;
      co_await store->save(logicalId, shown.item.id, key, *value, std::string(holdingTargetValueKind(kind)),
                           currencyCode);
    }
  } catch (...) {
    // The first failure ends the loop. It is kept rather than shown here, because the error text
    // belongs to the model, which has to pass the check below first.
    failure = std::current_exception();
  }
  // The flag is tested first because closed_ is a member and can be read only while the model
  // exists. After a close the writes have still run, but nothing is reported.
  if (!*alive || !self || closed_) co_return;
  saving_ = false;
  if (failure) {
    error_ = failureText(failure);
    emit stateChanged();
    co_return;
  }
  // The shown entry takes the saved targets; other kinds keep theirs.
  HoldingChartEntry& updated = entries_[index_];
  // Guards against putting the targets on another holding than the one they were written for.
  if (updated.item.id == shown.item.id) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].value == fields_[i].filledValue) continue;
      if (values[i]) {
        updated.targets[fields_[i].kind] = *values[i];
      } else {
        updated.targets.erase(fields_[i].kind);
      }
    }
  }
  changed_ = true;
  // Refills from the updated entry, so the saved texts become the new baseline and a second save
  // finds nothing to write.
  resetFields();
  emit toast(texts().dashboardHoldingsTargetSaved());
}

// Marks the dialog closed before the signal, so a save still running leaves the model alone
// afterwards.
void HoldingDetailDialogModel::openAsset() {
  closed_ = true;
  emit assetRequested(QString::fromStdString(entry().item.id));
}

void HoldingDetailDialogModel::close() {
  closed_ = true;
  // Passes on whether a save finished while the dialog was open, so the receiver can decide
  // whether to refresh.
  emit closed(changed_);
}

}  // namespace cindral::dashboard
