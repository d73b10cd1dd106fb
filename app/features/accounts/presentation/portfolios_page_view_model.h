#pragma once
// The portfolios page with its prompt dialog, and the portfolio selector
// that the overview pages place above their summaries.

#include <QColor>
#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "core/database/tables/portfolio_records.h"
#include "core/widgets/page_services.h"



namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral

namespace cindral::accounts {

// A portfolio's label: the one made automatically (stored under its built-in
// Chinese name) reads as "Default portfolio" in the user's language; every
// other name shows as it stands.
QString portfolioDisplayName(const db::PortfolioRecord& portfolio);

class RowListModel;

// "#334155" and "334155" alike; nothing for blank text, text that is no
// hexadecimal integer, or one too large for 64 bits. Bits above 23 are dropped.
std::optional<QColor> portfolioColorOf(const std::optional<QString>& text);

// Name, description and colour of one portfolio; save does nothing while the
// trimmed name is empty.
class PortfolioPromptViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name MEMBER name_ NOTIFY changed)
  Q_PROPERTY(QString description MEMBER description_ NOTIFY changed)
  Q_PROPERTY(QString color MEMBER color_ NOTIFY changed)

 public:
  PortfolioPromptViewModel(std::optional<db::PortfolioRecord> portfolio, QObject* parent = nullptr);

  QString title() const;
  const std::optional<db::PortfolioRecord>& portfolio() const { return portfolio_; }

  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  // The trimmed texts.
  void accepted(const QString& name, const QString& description, const QString& color);
  void finished();

 private:
  std::optional<db::PortfolioRecord> portfolio_;
  QString name_, description_, color_;
};

class PortfoliosPageViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  PortfoliosPageViewModel(ProviderContainer& scope, PageServices services, QObject* bridge = nullptr,
                          QObject* parent = nullptr);
  ~PortfoliosPageViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && portfolios_.empty(); }
  QAbstractItemModel* rows() const;
  const RowListModel& rowsModel() const { return *rows_; }
  QObject* bridge() const { return bridge_; }

  Q_INVOKABLE void retry();
  // The built-in names read in the language just chosen.
  Q_INVOKABLE void retranslate() { rebuild(); }
  Q_INVOKABLE PortfolioPromptViewModel* create();
  Q_INVOKABLE PortfolioPromptViewModel* rename(int row);
  Q_INVOKABLE void remove(int row);

 signals:
  void changed();
  // A create, rename or delete finished (tests wait on it).
  void actionFinished();

 private:
  void rebuild();
  PortfolioPromptViewModel* openPrompt(std::optional<db::PortfolioRecord> portfolio);

  ProviderContainer& scope_;
  PageServices services_;
  QObject* bridge_;
  RowListModel* rows_;
  std::unique_ptr<ProviderSubscription> defaultSub_;
  std::unique_ptr<ProviderSubscription> portfoliosSub_;
  std::vector<db::PortfolioRecord> portfolios_;
  bool loading_ = true;
  QString error_;
};

class PortfolioSelectorViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList labels READ labels NOTIFY changed)
  Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)

 public:
  explicit PortfolioSelectorViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~PortfolioSelectorViewModel() override;

  QStringList labels() const;
  // -1 while the selected portfolio is not in the list.
  int currentIndex() const;

  // 0 (all portfolios) clears the selection.
  Q_INVOKABLE void choose(int index);

 signals:
  void changed();

 private:
  ProviderContainer& scope_;
  std::unique_ptr<ProviderSubscription> portfoliosSub_;
  std::unique_ptr<ProviderSubscription> selectedSub_;
  std::vector<db::PortfolioRecord> portfolios_;
  std::optional<std::string> selected_;
};

}  // namespace cindral::accounts
