#pragma once
// What the three projection status views show: the health card (state of
// the stored projection, the latest run, ledger issues, a recalculate
// action), the progress banner (a running or failed calculation) and the
// issues banner (the ledger issues of the current result). Built from the
// latest progress, the "@cache" state row and the issues by pure functions,
// and held for QML by ProjectionStatusModel. Texts come from the text
// table.

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "platform/compute/projection_coordinator.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::projection {

enum class StatusIcon : std::uint8_t { errorOutline, sync, hourglassEmpty, checkCircleOutline, update };
enum class StatusColor : std::uint8_t { error, primary, muted, tertiary };

struct HealthCardView {
  StatusIcon icon = StatusIcon::hourglassEmpty;
  StatusColor color = StatusColor::muted;
  QString title;
  QString status;
  QStringList details;  // each shown small and muted, cut after 3 lines
  bool showRetry = false;
  QString retryText;
};

struct ProgressBannerView {
  enum class Kind : std::uint8_t { hidden, failed, running };
  Kind kind = Kind::hidden;
  QString text;
  double overall = 0.0;
};

struct IssuesBannerView {
  bool visible = false;
  QString title;  // "Ledger issues: "
  int count = 0;
  QStringList messages;  // the first three, each cut after 2 lines
};

// overall × 100 to the nearest whole number (halves away from zero), "%".
QString percentText(double overall);
// The local time of a stored instant as "yyyy-MM-dd HH:mm".
QString localMinuteText(db::UnixTime time);

HealthCardView buildHealthCard(const AppLocalizations& texts, const ProjectionProgress& progress,
                               const std::optional<db::ProjectionStateRecord>& state, std::size_t issueCount);
ProgressBannerView buildProgressBanner(const AppLocalizations& texts, const ProjectionProgress& progress);
IssuesBannerView buildIssuesBanner(const AppLocalizations& texts, const std::vector<kernel::ActivityIssue>& issues);

// The views for QML. The owner feeds it the progress (attach follows a
// coordinator), the state row and the issues; a loading or failed source
// counts as having nothing. The recalculate button asks for a new result
// through `recalculate`; its failure is shown once as an error snack bar.
class ProjectionStatusModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString cardIcon READ cardIcon NOTIFY changed)
  Q_PROPERTY(QString cardColor READ cardColor NOTIFY changed)
  Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
  Q_PROPERTY(QString cardStatus READ cardStatus NOTIFY changed)
  Q_PROPERTY(QStringList cardDetails READ cardDetails NOTIFY changed)
  Q_PROPERTY(bool cardShowRetry READ cardShowRetry NOTIFY changed)
  Q_PROPERTY(QString cardRetryText READ cardRetryText NOTIFY changed)
  Q_PROPERTY(QString bannerKind READ bannerKind NOTIFY changed)
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
  Q_PROPERTY(double bannerOverall READ bannerOverall NOTIFY changed)
  Q_PROPERTY(bool issuesVisible READ issuesVisible NOTIFY changed)
  Q_PROPERTY(QString issuesTitle READ issuesTitle NOTIFY changed)
  Q_PROPERTY(int issuesCount READ issuesCount NOTIFY changed)
  Q_PROPERTY(QStringList issuesMessages READ issuesMessages NOTIFY changed)

 public:
  // Recomputes the projection; fails with the error to show.
  using Recalculate = std::function<QCoro::Task<void>()>;

  explicit ProjectionStatusModel(const AppLocalizations& texts, QObject* parent = nullptr);
  ~ProjectionStatusModel() override { *alive_ = false; }

  // Follows the coordinator's progress (its current progress first).
  void attach(ProjectionCoordinator& coordinator);
  void setProgress(ProjectionProgress progress);
  void setState(std::optional<db::ProjectionStateRecord> state);
  void setIssues(std::vector<kernel::ActivityIssue> issues);
  void setRecalculate(Recalculate recalculate) { recalculate_ = std::move(recalculate); }

  const HealthCardView& card() const noexcept { return card_; }
  const ProgressBannerView& banner() const noexcept { return banner_; }
  const IssuesBannerView& issuesBanner() const noexcept { return issuesView_; }

  QString cardIcon() const;
  QString cardColor() const;
  QString cardTitle() const { return card_.title; }
  QString cardStatus() const { return card_.status; }
  QStringList cardDetails() const { return card_.details; }
  bool cardShowRetry() const { return card_.showRetry; }
  QString cardRetryText() const { return card_.retryText; }
  QString bannerKind() const;
  QString bannerText() const { return banner_.text; }
  double bannerOverall() const { return banner_.overall; }
  bool issuesVisible() const { return issuesView_.visible; }
  QString issuesTitle() const { return issuesView_.title; }
  int issuesCount() const { return issuesView_.count; }
  QStringList issuesMessages() const { return issuesView_.messages; }

  // The recalculate button.
  Q_INVOKABLE void retry();

  // The QML items, under qrc.
  static QUrl healthCardUrl();
  static QUrl progressBannerUrl();
  static QUrl issuesBannerUrl();

 signals:
  void changed();
  // For the shell's snack bar.
  void snackbarRequested(const QString& message, bool isError);

 private:
  void rebuild();
  QCoro::Task<void> runRetry();

  const AppLocalizations& texts_;
  ProjectionProgress progress_;
  std::optional<db::ProjectionStateRecord> state_;
  std::vector<kernel::ActivityIssue> issues_;
  HealthCardView card_;
  ProgressBannerView banner_;
  IssuesBannerView issuesView_;
  Recalculate recalculate_;
  ProgressSubscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::projection
