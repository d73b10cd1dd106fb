// An open page follows a language change at once: its view model's texts are
// announced as changed, and its list rows are asked again.
#include <QLocale>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>
#include <QStringListModel>
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "features/accounts/presentation/platforms_page_view_model.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/activities/presentation/activity_form_view_model.h"
#include "features/activities/presentation/ledger_view_models.h"
#include "features/assets/presentation/asset_profiles_view_model.h"
#include "features/assets/presentation/unclassified_assets_view_model.h"
#include "features/dashboard/presentation/dashboard_template_page_view_model.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/overview/dashboard_overview_page.h"
#include "features/dashboard/presentation/widget_picker_view_model.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_widget_model.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_widget_model.h"
#include "features/dashboard/presentation/widgets/monthly_flow/monthly_flow_ui.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"
#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"
#include "features/import/presentation/import_view_model.h"
#include "features/limits/presentation/limits_page_view_model.h"
#include "features/mail/presentation/mail_booking_form_view_model.h"
#include "features/mail/presentation/mail_model_view_models.h"
#include "features/mail/presentation/mail_review_view_model.h"
#include "features/quotes/presentation/quote_import_view_model.h"
#include "features/quotes/presentation/quote_list_view_model.h"
#include "features/settings/diagnostics/presentation/holdings_snapshots_view_models.h"
#include "features/settings/presentation/logging_settings_view_model.h"
#include "features/settings/presentation/navigation_settings_view_model.h"
#include "features/settings/presentation/settings_view_model.h"
#include "features/settings/presentation/widget_targets_view_model.h"
#include "features/sync/presentation/data_sync_page_view_model.h"
#include "features/taxonomy/presentation/taxonomy_page_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::router {
namespace {

// Reads its title from the current table on every read, as page view models do.
class TitledViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ title NOTIFY changed)
  Q_PROPERTY(QObject* rows READ rows CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  QString title() const { return AppLocalizations::of().commonConfirm(); }
  QObject* rows() { return &rows_; }
  int count() const { return 2; }

 signals:
  void changed();
  void countChanged(int count);

 private:
  QStringListModel rows_{QStringList{QStringLiteral("a"), QStringLiteral("b")}};
};

// Builds its title once, as pages that make their lines when data comes do.
class StoredTitleViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)

 public:
  StoredTitleViewModel() { retranslate(); }
  QString title() const { return title_; }
  Q_INVOKABLE void retranslate() { title_ = AppLocalizations::of().commonConfirm(); }

 signals:
  void changed();

 private:
  QString title_;
};

TEST(LanguageFollowTest, StoredTextsAreBuiltAgainBeforeTheyAreAnnounced) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  StoredTitleViewModel vm;
  followLanguageChanges(&vm);
  const QString english = vm.title();
  QString announced;
  QObject::connect(&vm, &StoredTitleViewModel::changed, [&] { announced = vm.title(); });
  L10n::instance()->setLocale(QLocale(QStringLiteral("zh")));
  EXPECT_NE(announced, english);
  EXPECT_EQ(announced, AppLocalizations::of().commonConfirm());
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  EXPECT_EQ(vm.title(), english);
}

TEST(LanguageFollowTest, AnOpenPageIsToldOnceOfEveryChangedText) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  TitledViewModel vm;
  followLanguageChanges(&vm);
  QSignalSpy changed(&vm, &TitledViewModel::changed);
  QSignalSpy count(&vm, &TitledViewModel::countChanged);
  QSignalSpy rows(static_cast<QAbstractItemModel*>(vm.rows()), &QAbstractItemModel::dataChanged);
  const QString english = vm.title();

  L10n::instance()->setLocale(QLocale(QStringLiteral("zh")));
  // Two properties share one signal: it goes out once. A signal with an
  // argument is not sent without one.
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(count.size(), 0);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(rows[0][1].value<QModelIndex>().row(), 1);
  EXPECT_NE(vm.title(), english);

  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  EXPECT_EQ(changed.size(), 2);
}

// Whether every text property of each view model can be announced again
// (notifies without arguments); the values that are codes, not texts, are
// named with why.
struct FollowedModel {
  const QMetaObject* meta;
  QSet<QByteArray> codes;
};
void expectEveryTextNotifies(const std::vector<FollowedModel>& models) {
  const QList<QMetaType> texts{QMetaType::fromType<QString>(), QMetaType::fromType<QStringList>(),
                               QMetaType::fromType<QVariantList>(), QMetaType::fromType<QVariantMap>()};
  for (const FollowedModel& model : models) {
    for (int i = 0; i < model.meta->propertyCount(); ++i) {
      const QMetaProperty property = model.meta->property(i);
      if (!QByteArray(property.enclosingMetaObject()->className()).startsWith("cindral::")) continue;
      if (!texts.contains(property.metaType()) || model.codes.contains(property.name())) continue;
      EXPECT_TRUE(property.hasNotifySignal() && property.notifySignal().parameterCount() == 0)
          << model.meta->className() << "::" << property.name() << " stays in the language it was first read in";
    }
  }
}

// The view models of pages that stay open while the user picks another
// language (a page below the settings, on another tab): every text they
// show is announced again then, so none may be CONSTANT. The values that
// are codes, not texts, are named with why.
TEST(LanguageFollowTest, EveryTextOfAnOpenPageCanBeAnnouncedAgain) {
  const std::vector<FollowedModel> pages{
      {&activities::TransactionsViewModel::staticMetaObject, {}},
      {&activities::ActivityFormViewModel::staticMetaObject, {}},
      {&accounts::PlatformsPageViewModel::staticMetaObject, {}},
      {&accounts::PortfoliosPageViewModel::staticMetaObject, {}},
      {&assets::AssetProfilesViewModel::staticMetaObject, {}},
      {&assets::UnclassifiedAssetsViewModel::staticMetaObject, {}},
      {&csvimport::ImportViewModel::staticMetaObject, {}},
      // The widget's kind, the tab and the orientation are keys of the layout.
      {&dashboard::WidgetEditorFrame::staticMetaObject, {"kindId", "tab", "orientation"}},
      {&dashboard::DashboardTemplatePageViewModel::staticMetaObject, {}},
      {&dashboard::DashboardOverviewViewModel::staticMetaObject, {}},
      {&dashboard::WidgetPickerViewModel::staticMetaObject, {"orientation"}},
      {&dashboard::WidgetTargetGroupsPageModel::staticMetaObject, {}},
      {&diagnostics::HoldingsSnapshotsViewModel::staticMetaObject, {}},
      {&limits::LimitsPageViewModel::staticMetaObject, {}},
      {&mail::MailReviewViewModel::staticMetaObject, {}},
      {&mail::MailBookingFormViewModel::staticMetaObject, {}},
      {&mail::MailModelEditorViewModel::staticMetaObject, {}},
      {&mail::MailModelListViewModel::staticMetaObject, {}},
      {&quotes::QuoteImportViewModel::staticMetaObject, {}},
      {&quotes::QuoteListViewModel::staticMetaObject, {}},
      {&LogHistoryModel::staticMetaObject, {}},
      {&LoggingSettingsViewModel::staticMetaObject, {}},
      // The icons' keys and glyph names.
      {&NavigationSettingsViewModel::staticMetaObject, {"icons"}},
      // Zone ids and the support address read the same in every language.
      {&SettingsViewModel::staticMetaObject, {"timeZones", "supportEmail"}},
      {&WidgetTargetsViewModel::staticMetaObject, {}},
      {&sync::DataSyncPageViewModel::staticMetaObject, {"supportAddress"}},
      {&taxonomy::TaxonomyPageViewModel::staticMetaObject, {}},
  };
  expectEveryTextNotifies(pages);
}

// The widgets on the dashboard stay on screen while the user picks another
// language (the dashboard's widget source has them follow it).
TEST(LanguageFollowTest, EveryTextOfADashboardWidgetCanBeAnnouncedAgain) {
  expectEveryTextNotifies({
      {&dashboard::CumulativePnlWidgetModel::staticMetaObject, {}},
      {&dashboard::DailyPnlWidgetModel::staticMetaObject, {}},
      {&dashboard::DataOverviewWidgetModel::staticMetaObject, {}},
      {&dashboard::HoldingsWidgetModel::staticMetaObject, {}},
      {&dashboard::HoldingsWeightWidgetModel::staticMetaObject, {}},
      // The route a tap opens.
      {&dashboard::MonthlyFlowWidgetModel::staticMetaObject, {"tapRoute"}},
      {&dashboard::PnlStatisticsWidgetModel::staticMetaObject, {}},
      {&dashboard::QuickFunctionsWidgetModel::staticMetaObject, {}},
      {&data_sync::DataSyncWidgetViewModel::staticMetaObject, {}},
  });
}

}  // namespace
}  // namespace cindral::router

#include "language_follow_test.moc"
