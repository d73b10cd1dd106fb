/*
 * Turns calculation progress, the stored state row and the issue list into ready-to-show structs,
 * and serves those to QML as plain strings, numbers and lists. The build functions keep no state.
 * ProjectionStatusModel holds the latest value of each input; a setter replaces one of them and
 * rebuilds all three views before a single changed signal, so the properties read together come
 * from the same inputs. A retry runs as a coroutine that reports nothing but failure and leaves
 * the views to the setters.
 */
#include "portfolio/presentation/widgets/projection_status_views.h"

#include <QDateTime>
#include <QUrl>

#include <cmath>

#include "l10n/generated/app_localizations.h"

namespace cindral::projection {

namespace {

// The health card asks this, but the progress banner does not: it counts whatever is not idle,
// completed or failed as running. A phase added to the enum must be added here too before the card
// shows it as calculating.
bool isBusy(ProjectionPhase phase) {
  return phase == ProjectionPhase::loadingFacts || phase == ProjectionPhase::running ||
         phase == ProjectionPhase::persisting;
}

}  // namespace

QString percentText(double overall) {
  const double percent = overall * 100.0;
  // Halves away from zero; the tiny offset keeps 0.005 × 100 (0.49999…) at 1.
  const double rounded = std::round(percent + (percent >= 0 ? 1e-9 : -1e-9));
  // The integer cast also drops the sign of a negative zero: -0.004 rounds to -0.0 and prints as
  // "0%". Nothing is clamped, so 1.2 gives "120%".
  return QString::number(static_cast<long long>(rounded)) + QLatin1Char('%');
}

QString localMinuteText(db::UnixTime time) {
  return QDateTime::fromSecsSinceEpoch(time.seconds()).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The first matching branch wins, and the live run comes before the stored row: while a run is
// busy, an error left in the row does not change the icon or status. Within the row an error
// outranks dirtyFrom, so a row with both reads as failed.
HealthCardView buildHealthCard(const AppLocalizations& t, const ProjectionProgress& progress,
                               const std::optional<db::ProjectionStateRecord>& state, std::size_t issueCount) {
  HealthCardView v;
  v.title = t.projectionHealth();
  if (progress.phase == ProjectionPhase::failed) {
    v.icon = StatusIcon::errorOutline;
    v.color = StatusColor::error;
    v.status = t.projectionHealthFailed();
  } else if (isBusy(progress.phase)) {
    v.icon = StatusIcon::sync;
    v.color = StatusColor::primary;
    // The percentage is part of the status text, so the card needs a rebuild for each progress
    // step.
    v.status = t.projectionCalculating() + QLatin1Char(' ') + percentText(progress.overall);
  } else if (!state) {
    v.icon = StatusIcon::hourglassEmpty;
    v.color = StatusColor::muted;
    v.status = t.projectionHealthNoData();
  } else if (state->lastError) {
    v.icon = StatusIcon::errorOutline;
    v.color = StatusColor::error;
    v.status = t.projectionHealthFailed();
  } else if (!state->dirtyFrom) {
    v.icon = StatusIcon::checkCircleOutline;
    v.color = StatusColor::primary;
    v.status = t.projectionHealthOk();
  } else {
    v.icon = StatusIcon::update;
    v.color = StatusColor::tertiary;
    v.status = t.projectionHealthDirty();
  }
  // The time and version need a row, while the issue count below is listed even when it is zero or
  // there is no row.
  if (state) {
    v.details << t.projectionHealthLast() + QStringLiteral(": ") + localMinuteText(state->updatedAt);
    v.details << t.projectionHealthVersion() + QStringLiteral(": ") + QString::number(state->version);
  }
  v.details << t.projectionHealthIssues() + QStringLiteral(": ") + QString::number(static_cast<qulonglong>(issueCount));
  // The message of the current run and the one stored in the row are independent, so either, both
  // or neither may follow the count.
  if (progress.failure) v.details << QString::fromStdString(progress.failure->message);
  if (state && state->lastError) v.details << QString::fromStdString(*state->lastError);
  // Without a row, only a failed run brings up the button. The test of state must stay in front,
  // as the row's fields cannot be read without it.
  v.showRetry = progress.phase == ProjectionPhase::failed || (state && (state->lastError || state->dirtyFrom));
  v.retryText = t.projectionHealthRetry();
  return v;
}

ProgressBannerView buildProgressBanner(const AppLocalizations& t, const ProjectionProgress& progress) {
  ProgressBannerView v;
  // The untouched struct has kind hidden, an empty text and 0.0, which is how the banner
  // disappears.
  if (progress.phase == ProjectionPhase::idle || progress.phase == ProjectionPhase::completed) return v;
  if (progress.phase == ProjectionPhase::failed) {
    v.kind = ProgressBannerView::Kind::failed;
    v.text = t.projectionFailed();
    return v;
  }
  v.kind = ProgressBannerView::Kind::running;
  v.text = t.projectionCalculating() + QLatin1Char(' ') + percentText(progress.overall);
  // The unrounded fraction goes along with the text: 0.456 shows as "46%" while overall stays
  // 0.456.
  v.overall = progress.overall;
  return v;
}

IssuesBannerView buildIssuesBanner(const AppLocalizations& t, const std::vector<kernel::ActivityIssue>& issues) {
  IssuesBannerView v;
  if (issues.empty()) return v;
  v.visible = true;
  v.title = t.projectionHealthIssues() + QStringLiteral(": ");
  // The count covers the whole list but the messages stop at three: five issues give a count of 5
  // and three messages.
  v.count = static_cast<int>(issues.size());
  for (std::size_t i = 0; i < issues.size() && i < 3; ++i) v.messages << QString::fromStdString(issues[i].message);
  return v;
}

ProjectionStatusModel::ProjectionStatusModel(const AppLocalizations& texts, QObject* parent)
    : QObject(parent), texts_(texts) {
  // Fills the views before the first setter call, so the card has its title and status at once.
  // Nothing can be connected yet to hear the signal this emits.
  rebuild();
}

void ProjectionStatusModel::attach(ProjectionCoordinator& coordinator) {
  // The callback captures this, so the subscription is held in a member that lives as long as the
  // model. Attaching again replaces the earlier subscription.
  subscription_ = coordinator.watch([this](const ProjectionProgress& p) { setProgress(p); });
}

void ProjectionStatusModel::setProgress(ProjectionProgress progress) {
  progress_ = std::move(progress);
  rebuild();
}

void ProjectionStatusModel::setState(std::optional<db::ProjectionStateRecord> state) {
  state_ = std::move(state);
  rebuild();
}

void ProjectionStatusModel::setIssues(std::vector<kernel::ActivityIssue> issues) {
  issues_ = std::move(issues);
  rebuild();
}

void ProjectionStatusModel::rebuild() {
  // The card takes only the number of issues, the issues banner the messages too, so new issues
  // affect both. The signal comes last because directly connected readers fetch the new values
  // during the emit, and it is sent even when nothing differs.
  card_ = buildHealthCard(texts_, progress_, state_, issues_.size());
  banner_ = buildProgressBanner(texts_, progress_);
  issuesView_ = buildIssuesBanner(texts_, issues_);
  emit changed();
}

// Each text is the enumerator's own spelling. The empty string is left for a value outside the
// enum.
QString ProjectionStatusModel::cardIcon() const {
  switch (card_.icon) {
    case StatusIcon::errorOutline: return QStringLiteral("errorOutline");
    case StatusIcon::sync: return QStringLiteral("sync");
    case StatusIcon::hourglassEmpty: return QStringLiteral("hourglassEmpty");
    case StatusIcon::checkCircleOutline: return QStringLiteral("checkCircleOutline");
    case StatusIcon::update: return QStringLiteral("update");
  }
  return {};
}

QString ProjectionStatusModel::cardColor() const {
  switch (card_.color) {
    case StatusColor::error: return QStringLiteral("error");
    case StatusColor::primary: return QStringLiteral("primary");
    case StatusColor::muted: return QStringLiteral("muted");
    case StatusColor::tertiary: return QStringLiteral("tertiary");
  }
  return {};
}

QString ProjectionStatusModel::bannerKind() const {
  switch (banner_.kind) {
    case ProgressBannerView::Kind::hidden: return QStringLiteral("hidden");
    case ProgressBannerView::Kind::failed: return QStringLiteral("failed");
    case ProgressBannerView::Kind::running: return QStringLiteral("running");
  }
  return {};
}

void ProjectionStatusModel::retry() {
  if (!recalculate_) return;
  // QCoro starts the coroutine at once and lets it go on after its Task object is gone, so the
  // result can be dropped here.
  auto task = runRetry();
  (void)task;
}

QCoro::Task<void> ProjectionStatusModel::runRetry() {
  // The model may be destroyed while the recalculation is awaited. This copy keeps the flag
  // readable afterwards, when members can no longer be touched; the destructor sets it to false.
  std::shared_ptr<bool> alive = alive_;
  // Copied into the coroutine so that the function object outlives a setRecalculate call or the
  // model's end during the wait.
  Recalculate recalculate = recalculate_;
  std::optional<QString> failure;
  try {
    co_await recalculate();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    // Catching everything matters because nobody awaits the dropped task, so an exception would
    // otherwise not reach the user.
    failure = QStringLiteral("unknown error");
  }
  // Shown only while the view still exists.
  if (failure && *alive) emit snackbarRequested(*failure, true);
}

QUrl ProjectionStatusModel::healthCardUrl() {
  return QUrl(QStringLiteral("qrc:/cindral/portfolio/presentation/widgets/ProjectionHealthCard.qml"));
}
QUrl ProjectionStatusModel::progressBannerUrl() {
  return QUrl(QStringLiteral("qrc:/cindral/portfolio/presentation/widgets/ProjectionProgressBanner.qml"));
}
QUrl ProjectionStatusModel::issuesBannerUrl() {
  return QUrl(QStringLiteral("qrc:/cindral/portfolio/presentation/widgets/ProjectionIssuesBanner.qml"));
}

}  // namespace cindral::projection
