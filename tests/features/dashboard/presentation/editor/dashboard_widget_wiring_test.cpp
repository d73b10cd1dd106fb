// The dashboard's wiring of the built widget kinds: the kind table the
// aggregator fills, the preview models its factories make without reading
// a provider, and the picker's create flow through a kind's editor page.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <optional>

#include "core/providers/providers.h"
#include "editor_fixture.h"
#include "features/dashboard/presentation/dashboard_route_pages.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/widgets/dashboard_widget_kinds.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_pages.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_ui.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"

namespace cindral::dashboard {
namespace {

using namespace testing;

TEST(DashboardWidgetWiringTest, TheKindTableHoldsEveryBuiltView) {
  // Registration has to come before any lookup in the view table, so each test that uses the table
  // calls it itself and does not depend on another test having run.
  registerDashboardWidgetKinds();
  registerDashboardWidgetKinds();  // once is enough; again changes nothing
  const std::pair<const char*, const char*> built[] = {
      {"quick_add", kQuickFunctionsWidgetUrl},
      {"data_overview", kDataOverviewWidgetUrl},
      {"holdings_detail", kHoldingsDetailWidgetUrl},
      {"holdings_pnl", kHoldingsPnlWidgetUrl},
  };
  for (const auto& [kind, url] : built) {
    const DashboardWidgetView* view = dashboardWidgetView(kind);
    // Stops the test at a missing kind, since the next lines dereference the pointer. The
    // component is compared as text, because equal C strings need not share an address.
    ASSERT_NE(view, nullptr) << kind;
    EXPECT_STREQ(view->component, url) << kind;
    EXPECT_NE(view->viewModel, nullptr) << kind;
  }
}

TEST(DashboardWidgetWiringTest, PreviewModelsReadNoProvider) {
  registerDashboardWidgetKinds();
  // Nothing in this scope can be read without an override: a preview that
  // read a provider would throw.
  ProviderContainer scope;
  // Parent of the models built below, so they are deleted with it. It is declared after the scope
  // and therefore goes first, taking the models away while the scope still exists.
  QObject owner;
  DashboardWidgetBuildContext ctx;
  ctx.preview = true;
  // The base currency comes in through the context, so a preview can show amounts without asking a
  // provider for it.
  ctx.baseCurrency = "EUR";

  ctx.instance = dashboardWidgetRegistry().find("quick_add")->sampleInstance("p1");
  auto* quick = qobject_cast<QuickFunctionsWidgetModel*>(
      dashboardWidgetView("quick_add")->viewModel(scope, ctx, nullptr, &owner));
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(quick->interactive());
  // The sample instance must resolve to the same functions as the kind's default properties, so
  // the preview shows what a newly added widget would contain.
  EXPECT_EQ(quick->functions(), resolveQuickFunctions(defaultQuickFunctionsProps()));
  EXPECT_EQ(quick->parent(), &owner);

  ctx.instance = dashboardWidgetRegistry().find("data_overview")->sampleInstance("p2");
  auto* overview = qobject_cast<DataOverviewWidgetModel*>(
      dashboardWidgetView("data_overview")->viewModel(scope, ctx, nullptr, &owner));
  ASSERT_NE(overview, nullptr);
  EXPECT_EQ(overview->state(), QStringLiteral("data"));
  EXPECT_FALSE(overview->tiles().isEmpty());
}

// The picker's side of the create flow: how often `done` ran, with what.
struct Handed {
  int calls = 0;
  std::optional<DashboardWidgetDraft> draft;
  // The callback writes into this object through its pointer, so the object must stay where it is
  // until the page is gone. Counting the calls is what reveals a second answer, which would also
  // overwrite the draft.
  auto done() {
    return [this](std::optional<DashboardWidgetDraft> d) {
      ++calls;
      draft = std::move(d);
    };
  }
};

// Every editor page counts as built but the one the unbuilt kind names.
bool builtExceptUnbuilt(const QString& pageKey) { return pageKey != u"UnbuiltWidgetEditorPage"; }

TEST(DashboardWidgetEditorOpenerTest, SavingTheCreateModePageHandsBackItsDraftOnce) {
  Recorder rec;
  // A QPointer turns null when its object is deleted, so the test can tell whether the page is
  // still there before using it.
  QPointer<QuickFunctionsEditorModel> editor;
  QStringList opened;
  // Stands in for the router: it notes the location and returns the page's model, which the opener
  // watches for a save or for its destruction.
  auto opener = routedDashboardWidgetEditorOpener([&](const QString& location) -> QObject* {
    opened << location;
    editor = new QuickFunctionsEditorModel(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}),
                                           rec.services());
    return editor;
  }, builtExceptUnbuilt);
  ProviderContainer scope;
  Handed handed;
  opener(scope, *dashboardWidgetRegistry().find("quick_add"), QStringLiteral("custom_2"),
         DashboardOrientation::landscape, handed.done());

  ASSERT_EQ(opened.size(), 1);
  const QUrl url(opened.front());
  EXPECT_EQ(url.path(), QStringLiteral("/dashboard/widgets/quick_add/new"));
  // The kind and "new" are in the path, while the target tab and orientation travel in the query.
  // The page has no other way in this flow to learn where the widget will go.
  EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("tab")), QStringLiteral("custom_2"));
  EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("orientation")), QStringLiteral("landscape"));
  EXPECT_EQ(handed.calls, 0);  // the page is open

  ASSERT_TRUE(editor);
  // Switching a function off and setting an accent moves the draft away from the defaults, so the
  // checks below would notice an opener that hands back default properties.
  editor->toggle(DashboardQuickFunction::accounts, false);
  editor->frame()->setAccent(QStringLiteral("#2F80ED"));
  editor->frame()->save();
  ASSERT_EQ(handed.calls, 1);
  ASSERT_TRUE(handed.draft.has_value());
  EXPECT_EQ(handed.draft->type, "quick_add");
  EXPECT_EQ(handed.draft->size, DashboardWidgetSize::small);
  EXPECT_EQ(handed.draft->props, editor->frame()->result()->props);
  EXPECT_EQ(handed.draft->accentColor, editor->frame()->result()->accentColor);
  EXPECT_TRUE(handed.draft->accentColor.has_value());

  // Destruction without a save normally means "cancelled". After a save it must stay silent, or
  // the count would become 2 and the saved draft would be replaced by an empty one.
  delete editor.data();  // the page goes after its save: no second answer
  EXPECT_EQ(handed.calls, 1);
  EXPECT_TRUE(handed.draft.has_value());
}

TEST(DashboardWidgetEditorOpenerTest, LeavingThePageOrNoPageHandsBackNothing) {
  Recorder rec;
  QPointer<QObject> page;
  bool canOpen = true;
  auto opener = routedDashboardWidgetEditorOpener([&](const QString&) -> QObject* {
    // Captured by reference, so the same opener first gets a page and later none. Both endings
    // must answer exactly once with no draft, or the picker would wait forever.
    if (!canOpen) return nullptr;
    page = new QuickFunctionsEditorModel(editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services());
    return page;
  }, builtExceptUnbuilt);
  ProviderContainer scope;
  const DashboardWidgetDefinition& quick = *dashboardWidgetRegistry().find("quick_add");

  Handed left;
  opener(scope, quick, QStringLiteral("home"), DashboardOrientation::portrait, left.done());
  ASSERT_TRUE(page);
  delete page.data();  // back without saving
  EXPECT_EQ(left.calls, 1);
  EXPECT_FALSE(left.draft.has_value());

  canOpen = false;
  Handed failed;
  opener(scope, quick, QStringLiteral("home"), DashboardOrientation::portrait, failed.done());
  EXPECT_EQ(failed.calls, 1);
  EXPECT_FALSE(failed.draft.has_value());
  // Neither ending may write to the workspace.
  EXPECT_TRUE(rec.updates.empty());
}

TEST(DashboardWidgetEditorOpenerTest, AKindWithoutAnEditorPageStartsFromItsDefaults) {
  int opened = 0;
  auto opener = routedDashboardWidgetEditorOpener([&](const QString&) -> QObject* {
    ++opened;
    return nullptr;
  }, builtExceptUnbuilt);
  // A copy, so the registry's own entry stays as it is. The changed editor component is the one
  // key that builtExceptUnbuilt turns down.
  DashboardWidgetDefinition d = *dashboardWidgetRegistry().find("data_overview");
  d.id = "unbuilt_kind";
  d.editorComponent = QStringLiteral("UnbuiltWidgetEditorPage");
  ProviderContainer scope;
  Handed handed;
  opener(scope, d, QStringLiteral("home"), DashboardOrientation::portrait, handed.done());
  // With no page to show, the router is not called and the answer comes at once, with the kind's
  // default size, properties and data source and no accent.
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(handed.calls, 1);
  ASSERT_TRUE(handed.draft.has_value());
  EXPECT_EQ(handed.draft->type, "unbuilt_kind");
  EXPECT_EQ(handed.draft->size, d.defaultSize);
  EXPECT_EQ(handed.draft->props, d.defaultProps());
  EXPECT_EQ(handed.draft->dataSource, d.defaultDataSource);
  EXPECT_FALSE(handed.draft->accentColor.has_value());
}

}  // namespace
}  // namespace cindral::dashboard
