/*
 * Keeps a portfolio page, its edit prompt and a portfolio selector in step with one shared
 * provider. The page and the selector each subscribe to that provider and hold a copy of what it
 * delivers; the page turns its copy into rows for a list model. Changes travel the other way: a
 * prompt emits its texts, the page starts a repository task, and when that ends the provider is
 * invalidated, so fresh data arrives through the subscription and no row is patched by hand. Row
 * and index arguments refer to the current copy, so they are range-checked on entry.
 */
#include "features/accounts/presentation/portfolios_page_view_model.h"

#include <QPointer>

#include <cstdint>
#include <limits>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/portfolio_repository.h"
#include "features/accounts/presentation/page_feedback.h"
#include "features/accounts/presentation/row_list_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::accounts {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

std::optional<std::string> absentWhenEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

// Optional sign, then hexadecimal digits; overflow of 64 bits gives nothing.
std::optional<std::int64_t> parseHex(QStringView text) {
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text = text.mid(1);
  }
  if (text.isEmpty()) return std::nullopt;
  // The largest magnitude allowed: 2^63 for a negative number, 2^63 - 1 otherwise, since int64
  // reaches one further below zero than above.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (QChar c : text) {
    int digit;
    if (c >= u'0' && c <= u'9') digit = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f') digit = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c.unicode() - u'A' + 10;
    else return std::nullopt;
    // Tested before multiplying, so `value` cannot wrap. With the positive limit, fifteen digits
    // 7FFFFFFFFFFFFFF may still take a sixteenth, while 800000000000000 may not, even a 0.
    if (value > (limit - static_cast<std::uint64_t>(digit)) / 16) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  // Two's complement keeps the low bits a negative number has.
  return negative ? static_cast<std::int64_t>(~value + 1) : static_cast<std::int64_t>(value);
}

QCoro::Task<void> runAction(QPointer<PortfoliosPageViewModel> page, ProviderContainer* scope,
                            std::shared_ptr<PageNotifier> notifier, QCoro::Task<void> action, bool accountsToo) {
  // The parameters are taken by value because the coroutine outlives the call that started it. A
  // failure comes back as text, and an empty text means success.
  const QString error = co_await failureOf(std::move(action));
  // The page may be destroyed while the action runs. `scope` is a raw pointer with no guard of its
  // own, so nothing of it may be touched before this test.
  if (!page) co_return;
  if (!error.isEmpty()) notifier->showMessage(error, true);
  // Runs after a failure too, so the list is read again whatever the action managed to do.
  scope->invalidate(portfoliosProvider);
  if (accountsToo) scope->invalidate(accountsProvider);
  emit page->actionFinished();
}

// Drops whatever the create yields, which gives the Task<void> that runAction takes. The frame
// owns the repository pointer and the texts while it is suspended.
QCoro::Task<void> createPortfolio(std::shared_ptr<PortfolioRepository> repository, std::string name,
                                  std::optional<std::string> description, std::optional<std::string> color) {
  co_await repository->create(std::move(name), std::move(description), std::move(color));
}

}  // namespace

QString portfolioDisplayName(const db::PortfolioRecord& portfolio) {
  const QString stored = QString::fromStdString(portfolio.name);
  return stored == QStringLiteral("默认组合") ? texts().portfoliosDefault() : stored;
}

std::optional<QColor> portfolioColorOf(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  const auto hash = t.indexOf(QLatin1Char('#'));
  // Removes one '#' wherever it stands, and the second trim below allows "# 334155". A further '#'
  // makes parseHex fail.
  if (hash >= 0) t.remove(hash, 1);
  const auto value = parseHex(QStringView(t).trimmed());
  if (!value) return std::nullopt;
  // Unsigned, so that the shifts are plain bit moves for negative input as well. "334155" gives
  // 0x33, 0x41, 0x55, that is 51, 65, 85; "-1" has all bits set and gives white.
  const auto bits = static_cast<std::uint64_t>(*value);
  return QColor(static_cast<int>((bits >> 16) & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>(bits & 0xFF));
}

// --- prompt

PortfolioPromptViewModel::PortfolioPromptViewModel(std::optional<db::PortfolioRecord> portfolio, QObject* parent)
    : QObject(parent), portfolio_(std::move(portfolio)) {
  if (portfolio_) {
    // Holds the label shown, which for the built-in portfolio is a translation and not the stored
    // name; save() has to map it back.
    name_ = portfolioDisplayName(*portfolio_);
    description_ = q(portfolio_->description.value_or(""));
    color_ = q(portfolio_->color.value_or(""));
  }
}

QString PortfolioPromptViewModel::title() const { return portfolio_ ? texts().commonEdit() : texts().portfoliosAdd(); }

void PortfolioPromptViewModel::save() {
  if (name_.trimmed().isEmpty()) return;
  // The label it opened with keeps the stored name.
  const bool unchanged = portfolio_ && name_.trimmed() == portfolioDisplayName(*portfolio_);
  // `accepted` must come before `finished`: its handler still reads this prompt's portfolio, while
  // `finished` schedules the prompt's deletion. A blank name emits neither, so the prompt stays
  // open.
  emit accepted(unchanged ? q(portfolio_->name) : name_.trimmed(), description_.trimmed(), color_.trimmed());
  emit finished();
}

void PortfolioPromptViewModel::cancel() { emit finished(); }

// --- page

PortfoliosPageViewModel::PortfoliosPageViewModel(ProviderContainer& scope, PageServices services, QObject* bridge,
                                                 QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), bridge_(bridge),
      rows_(new RowListModel({"portfolioId", "name", "description", "isDefault", "color"}, this)) {
  // A bridge without a parent is adopted and dies with the page; one that already has a parent
  // stays with its owner.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // Watching it makes sure a default portfolio exists.
  defaultSub_ = std::make_unique<ProviderSubscription>(
      scope_.listen(defaultPortfolioProvider, [](const AsyncValue<db::PortfolioRecord>&) {}));
  // With fireImmediately the callback can run inside this constructor, so `rows_` has to exist by
  // now; the initializer list sees to that.
  portfoliosSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      portfoliosProvider,
      [this](const AsyncValue<std::vector<db::PortfolioRecord>>& v) {
        // A reload that still carries the earlier value does not count as loading, so the list
        // stays visible during a refresh.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        // A value that comes together with an error is kept and shown beside it, unlike in the
        // selector below.
        portfolios_ = v.hasValue() ? v.value() : std::vector<db::PortfolioRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
}

// Defined here because the header only declares ProviderSubscription, and the unique_ptr members
// need the complete type to destroy it.
PortfoliosPageViewModel::~PortfoliosPageViewModel() = default;

QAbstractItemModel* PortfoliosPageViewModel::rows() const { return rows_; }

// Rows keep the order of `portfolios_`, which lets rename() and remove() use a row number as an
// index into it. The labels are translated on each run, so retranslate() needs nothing more than
// this.
void PortfoliosPageViewModel::rebuild() {
  std::vector<QVariantMap> rows;
  rows.reserve(portfolios_.size());
  for (const auto& p : portfolios_) {
    std::optional<QString> stored;
    if (p.color) stored = q(*p.color);
    // Text that is no colour becomes an empty string in the row; otherwise the row gets the
    // "#rrggbb" form, so a stored "334155" appears as "#334155".
    const auto color = portfolioColorOf(stored);
    rows.push_back({{"portfolioId", q(p.id)},
                    {"name", portfolioDisplayName(p)},
                    {"description", q(p.description.value_or(""))},
                    {"isDefault", p.isDefault},
                    {"color", color ? color->name(QColor::HexRgb) : QString()}});
  }
  rows_->reset(std::move(rows));
  emit changed();
}

void PortfoliosPageViewModel::retry() { scope_.invalidate(portfoliosProvider); }

PortfolioPromptViewModel* PortfoliosPageViewModel::openPrompt(std::optional<db::PortfolioRecord> portfolio) {
  auto* prompt = new PortfolioPromptViewModel(std::move(portfolio), this);
  connect(prompt, &PortfolioPromptViewModel::accepted, this,
          [this, prompt](const QString& name, const QString& description, const QString& color) {
            auto repository = scope_.read(portfolioRepositoryProvider);
            QPointer<PortfoliosPageViewModel> self(this);
            // The prompt owns a copy of the record it opened with, so the id stays right even if
            // the list has been reloaded or reordered meanwhile. An edit passes empty texts on as
            // they are, whereas a create turns an empty description or colour into an absent one.
            if (const auto& p = prompt->portfolio()) {
              runAction(self, &scope_, services_.notifier,
                        repository->updatePortfolio(p->id, name.toStdString(), description.toStdString(),
                                                    color.toStdString()),
                        false);
            } else {
              runAction(self, &scope_, services_.notifier,
                        createPortfolio(repository, name.toStdString(), absentWhenEmpty(description),
                                        absentWhenEmpty(color)),
                        false);
            }
          });
  // Deferred, because `finished` is emitted from inside the prompt's own methods. The page is the
  // parent, so a prompt never finished is freed with the page.
  connect(prompt, &PortfolioPromptViewModel::finished, prompt, &QObject::deleteLater);
  return prompt;
}

PortfolioPromptViewModel* PortfoliosPageViewModel::create() { return openPrompt(std::nullopt); }

PortfolioPromptViewModel* PortfoliosPageViewModel::rename(int row) {
  if (row < 0 || row >= static_cast<int>(portfolios_.size())) return nullptr;
  return openPrompt(portfolios_[static_cast<std::size_t>(row)]);
}

void PortfoliosPageViewModel::remove(int row) {
  if (row < 0 || row >= static_cast<int>(portfolios_.size())) return;
  const auto& p = portfolios_[static_cast<std::size_t>(row)];
  if (p.isDefault) {
    services_.notifier->showMessage(texts().portfoliosDeleteBlocked(), false);
    return;
  }
  // The final `true` also invalidates the accounts, which create and edit leave alone.
  runAction(QPointer<PortfoliosPageViewModel>(this), &scope_, services_.notifier,
            scope_.read(portfolioRepositoryProvider)->remove(p.id), true);
}

// --- selector

PortfolioSelectorViewModel::PortfolioSelectorViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope) {
  portfoliosSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      portfoliosProvider,
      [this](const AsyncValue<std::vector<db::PortfolioRecord>>& v) {
        // An error empties the list here even when an older value comes with it.
        portfolios_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::PortfolioRecord>{};
        emit changed();
      },
      {.fireImmediately = true}));
  selectedSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      selectedPortfolioProvider,
      [this](const std::optional<std::string>& v) {
        selected_ = v;
        emit changed();
      },
      {.fireImmediately = true}));
  // The labels contain translated texts, so a change of language has to make bindings read them
  // again.
  connect(L10n::instance(), &L10n::localeChanged, this, &PortfolioSelectorViewModel::changed);
}

PortfolioSelectorViewModel::~PortfolioSelectorViewModel() = default;

QStringList PortfolioSelectorViewModel::labels() const {
  // Position 0 stands for all portfolios and portfolio i sits at i + 1; currentIndex() and
  // choose() depend on this shift.
  QStringList labels{texts().portfolioAll()};
  for (const auto& p : portfolios_) labels << portfolioDisplayName(p);
  return labels;
}

int PortfolioSelectorViewModel::currentIndex() const {
  if (!selected_ || selected_->empty()) return 0;
  for (std::size_t i = 0; i < portfolios_.size(); ++i) {
    if (portfolios_[i].id == *selected_) return static_cast<int>(i) + 1;
  }
  return -1;
}

void PortfolioSelectorViewModel::choose(int index) {
  // An index equal to the size is valid because of the extra first entry: with two portfolios, 0
  // to 2 pass.
  if (index < 0 || index > static_cast<int>(portfolios_.size())) return;
  std::optional<std::string> next;
  if (index > 0) next = portfolios_[static_cast<std::size_t>(index - 1)].id;
  // `selected_` is not set here; it follows through the subscription, so a choice made elsewhere
  // arrives by the same path.
  scope_.notifier(selectedPortfolioProvider)->setState(next);
}

}  // namespace cindral::accounts
