// What the projection status views show for a progress, a state row and
// the issues, in English.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include "core/logging/wait_task.h"
#include "core/widgets/widgets_qml.h"
#include "l10n/generated/app_localizations_en.h"
#include "portfolio/presentation/widgets/projection_status_views.h"

namespace cindral::projection {
namespace {

// One English text source shared by the tests, so the expected strings can be plain literals.
const AppLocalizationsEn kEn;

// The overall share runs from 0 to 1 and is not a percentage; left at its default, a card for a
// running phase reads 0%.
ProjectionProgress progressAt(ProjectionPhase phase, double overall = 0) {
  ProjectionProgress p;
  p.phase = phase;
  p.overall = overall;
  return p;
}

// A stored row with neither an error nor a dirty mark; tests add those themselves. The time is
// built from a local date and clock time, so the stored seconds differ between time zones while
// the expected text, 14:07, stays the same.
db::ProjectionStateRecord row() {
  db::ProjectionStateRecord r;
  r.scope = "@cache";
  r.version = 4;
  r.updatedAt = db::UnixTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7)).toSecsSinceEpoch());
  return r;
}

TEST(ProjectionStatusViews, Percentages) {
  EXPECT_EQ(percentText(0.456), "46%");
  EXPECT_EQ(percentText(0.005), "1%");
  EXPECT_EQ(percentText(0.004), "0%");
  EXPECT_EQ(percentText(1.0), "100%");
  const auto card = buildHealthCard(kEn, progressAt(ProjectionPhase::running, 0.456), std::nullopt, 0);
  EXPECT_EQ(card.status, "Calculating portfolio... 46%");
  EXPECT_EQ(card.icon, StatusIcon::sync);
  EXPECT_EQ(buildProgressBanner(kEn, progressAt(ProjectionPhase::persisting, 0.98)).text, "Calculating portfolio... 98%");
}

TEST(ProjectionStatusViews, HealthCardStatusRows) {
  struct Row {
    ProjectionPhase phase;
    std::optional<db::ProjectionStateRecord> state;
    StatusIcon icon;
    StatusColor color;
    const char* status;
    bool retry;
  };
  auto failedRow = row();
  failedRow.lastError = "disk full";
  auto dirtyRow = row();
  // Time zero still marks the row as dirty, so the view has to look at whether a time is present
  // and not at whether it differs from 0.
  dirtyRow.dirtyFrom = db::UnixTime(0);
  // A running or failed phase settles the card without a stored row. For idle and completed the
  // row decides: its error shows a failure even after a completed phase, and its dirty mark asks
  // for a recalculation.
  const Row rows[] = {
      {ProjectionPhase::idle, std::nullopt, StatusIcon::hourglassEmpty, StatusColor::muted, "Not calculated yet", false},
      {ProjectionPhase::completed, row(), StatusIcon::checkCircleOutline, StatusColor::primary, "Up to date", false},
      {ProjectionPhase::completed, failedRow, StatusIcon::errorOutline, StatusColor::error, "Last projection failed", true},
      {ProjectionPhase::idle, dirtyRow, StatusIcon::update, StatusColor::tertiary, "Needs recalculation", true},
      {ProjectionPhase::loadingFacts, std::nullopt, StatusIcon::sync, StatusColor::primary, "Calculating portfolio... 0%",
       false},
      {ProjectionPhase::failed, std::nullopt, StatusIcon::errorOutline, StatusColor::error, "Last projection failed", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    const auto card = buildHealthCard(kEn, progressAt(r.phase), r.state, 0);
    EXPECT_EQ(card.icon, r.icon);
    EXPECT_EQ(card.color, r.color);
    EXPECT_EQ(card.status, r.status);
    EXPECT_EQ(card.showRetry, r.retry);
    EXPECT_EQ(card.title, "Portfolio projection");
  }
}

// The failed phase wins over the dirty mark, and the 0.4 already reached is not shown.
TEST(ProjectionStatusViews, AFailedRunOverADirtyState) {
  auto progress = progressAt(ProjectionPhase::failed, 0.4);
  progress.failure = ProjectionFailure{kernel::KernelStage::value, "kernel worker 在返回结果前退出"};
  auto state = row();
  state.dirtyFrom = db::UnixTime(0);
  state.lastError = "earlier failure";
  const auto card = buildHealthCard(kEn, progress, state, 2);
  EXPECT_EQ(card.status, "Last projection failed");
  EXPECT_TRUE(card.showRetry);
  // The order is part of the check: the facts of the stored row, the issue count, the failure of
  // this run, then the error stored earlier. Failure texts appear as they came, untranslated.
  EXPECT_EQ(card.details, (QStringList{"Last updated: 2024-03-05 14:07", "Version: 4", "Ledger issues: 2",
                                       "kernel worker 在返回结果前退出", "earlier failure"}));
  EXPECT_EQ(card.retryText, "Recalculate");
  EXPECT_EQ(buildProgressBanner(kEn, progress).kind, ProgressBannerView::Kind::failed);
  EXPECT_EQ(buildProgressBanner(kEn, progress).text, "Portfolio calculation failed");
}

TEST(ProjectionStatusViews, BeforeTheFirstRun) {
  const auto card = buildHealthCard(kEn, ProjectionProgress::idle(), std::nullopt, 0);
  EXPECT_EQ(card.status, "Not calculated yet");
  // Without a row the time and version lines drop out, but the issue count is listed even at 0.
  EXPECT_EQ(card.details, QStringList{"Ledger issues: 0"});
  EXPECT_FALSE(card.showRetry);
  EXPECT_EQ(buildProgressBanner(kEn, ProjectionProgress::idle()).kind, ProgressBannerView::Kind::hidden);
  EXPECT_EQ(buildProgressBanner(kEn, progressAt(ProjectionPhase::completed, 1)).kind, ProgressBannerView::Kind::hidden);
  EXPECT_FALSE(buildIssuesBanner(kEn, {}).visible);
}

// The count covers all five issues while the messages stop at the first three, in ledger order.
TEST(ProjectionStatusViews, IssuesBannerShowsTheCountAndThreeMessages) {
  std::vector<kernel::ActivityIssue> issues(5);
  for (int i = 0; i < 5; ++i) issues[static_cast<std::size_t>(i)].message = "issue " + std::to_string(i + 1);
  const auto banner = buildIssuesBanner(kEn, issues);
  EXPECT_TRUE(banner.visible);
  EXPECT_EQ(banner.count, 5);
  EXPECT_EQ(banner.title, "Ledger issues: ");
  EXPECT_EQ(banner.messages, (QStringList{"issue 1", "issue 2", "issue 3"}));
}

TEST(ProjectionStatusViews, RetryShowsItsFailureOnceAndTheItemsLoad) {
  ProjectionStatusModel model(kEn);
  int calls = 0;
  // The co_return is not reached, but it makes the lambda a coroutine. Without it the exception
  // would leave the call itself instead of being carried by the returned task.
  model.setRecalculate([&calls]() -> QCoro::Task<void> {
    ++calls;
    throw std::runtime_error("no database");
    co_return;
  });
  std::vector<std::pair<QString, bool>> shown;
  QObject::connect(&model, &ProjectionStatusModel::snackbarRequested,
                   [&](const QString& m, bool e) { shown.emplace_back(m, e); });
  model.retry();
  EXPECT_EQ(calls, 1);
  // No event loop runs between the retry and this check, so the message has to arrive before retry
  // returns.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "no database");
  EXPECT_TRUE(shown[0].second);

  registerWidgetQmlTypes();  // the banner's busy ring
  QQmlEngine engine;
  for (const QUrl& url : {ProjectionStatusModel::healthCardUrl(), ProjectionStatusModel::progressBannerUrl(),
                          ProjectionStatusModel::issuesBannerUrl()}) {
    QQmlComponent component(&engine, url);
    // The model is handed over at creation, so bindings see it from the start. A null item means
    // the QML did not load, and the component's error text says why.
    std::unique_ptr<QObject> item(component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}}));
    EXPECT_NE(item, nullptr) << component.errorString().toStdString();
  }
}

}  // namespace
}  // namespace cindral::projection
