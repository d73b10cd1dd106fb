/*
 * Exercises the frame around a widget's own settings: opening an instance or a new draft, choosing
 * size, accent and accounts, and saving. A kind supplies callbacks that read its fields from the
 * stored props and write them back; here that is a small editor with one flag. Saving an existing
 * instance sends an update through the services and then reports and closes, while creating leaves
 * a draft in result(). Most cases use the recording services, whose gate holds an update open to
 * test a second press or a page that goes away meanwhile.
 */
#include "features/dashboard/presentation/editor/widget_editor_frame.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "editor_fixture.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace testing;

// A frame for the cumulative kind (medium or large) with the show-title
// setting as its one own field.
struct CumulativeEditor {
  bool showTitle = true;
  // Both callbacks capture this object, so it must outlive the frame and must not be moved while
  // the frame exists.
  WidgetEditorKind kind() {
    WidgetEditorKind k;
    k.kindId = "cumulative_pnl";
    k.readProps = [this](const Json& props) { showTitle = CumulativePnlConfig::fromProps(props).showTitle; };
    // Starts from a default config, so the draft holds only keys the config knows; keeping others
    // is left to the frame when it saves.
    k.draftProps = [this] {
      CumulativePnlConfig c;
      c.showTitle = showTitle;
      return c.toProps();
    };
    return k;
  }
};

std::unique_ptr<WidgetEditorFrame> makeFrame(CumulativeEditor& editor, WidgetEditorArgs args,
                                             const DashboardWorkspace& ws, Recorder& rec) {
  return std::make_unique<WidgetEditorFrame>(editor.kind(), std::move(args), dashboardWidgetRegistry(), ws,
                                             rec.services());
}

TEST(WidgetEditorFrameTest, RouteArgumentsDefaultTabAndReadOrientationLeniently) {
  // An empty tab means "home", and an orientation that is not recognised, or is missing, means
  // portrait.
  EXPECT_EQ(widgetEditorArgs("w1", "", "landscape").tab, "home");
  EXPECT_EQ(widgetEditorArgs("w1", "custom1", "landscape").orientation, DashboardOrientation::landscape);
  EXPECT_EQ(widgetEditorArgs("w1", "home", "sideways").orientation, DashboardOrientation::portrait);
  EXPECT_EQ(widgetEditorArgs("w1", "home", QString()).orientation, DashboardOrientation::portrait);
}

TEST(WidgetEditorFrameTest, CreatingNeverLooksUpAnInstanceAndPreviewsAsPreview) {
  // A widget whose id is literally "new" must not be edited by a create page.
  const DashboardWorkspace ws = workspaceWith({widget("new", "cumulative_pnl", "large")});
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("new"), ws, rec);
  EXPECT_TRUE(frame->creating());
  EXPECT_FALSE(frame->missing());
  EXPECT_FALSE(frame->instance().has_value());
  // The stored widget is large, so medium shows that the kind's default was taken and nothing was
  // read from that instance.
  EXPECT_EQ(frame->size(), DashboardWidgetSize::medium);
  const DashboardWidgetInstance p = frame->previewInstance();
  EXPECT_EQ(p.id, "preview");
  EXPECT_EQ(p.type, "cumulative_pnl");
  EXPECT_EQ(p.size, "medium");
  EXPECT_EQ(frame->saveLabel(), "Add widget");
  // A workspace without tabs would make an edit page missing. A create page has no instance to
  // lose, so it stays usable.
  frame->setWorkspace(DashboardWorkspace{});
  EXPECT_FALSE(frame->missing());
}

TEST(WidgetEditorFrameTest, StoredSizeTheKindDoesNotAllowOpensAndSavesAsTheDefault) {
  // "small" is a size other widgets have, and "huge" is not offered by this kind either; both open
  // as medium.
  for (const char* stored : {"small", "huge"}) {
    const DashboardWorkspace ws = workspaceWith({widget("w1", "cumulative_pnl", stored)});
    CumulativeEditor editor;
    Recorder rec;
    auto frame = makeFrame(editor, editArgs("w1"), ws, rec);
    EXPECT_EQ(frame->size(), DashboardWidgetSize::medium) << stored;
    cindral::testing::waitTask(frame->saveTask());
    ASSERT_EQ(rec.updates.size(), 1u);
    // The replacement size is written as well, so saving without any edit still changes the stored
    // size.
    EXPECT_EQ(rec.updates[0].size, DashboardWidgetSize::medium);
  }
  // Only the allowed sizes are offered, in order.
  const DashboardWorkspace ws = workspaceWith({widget("w1", "cumulative_pnl", "large")});
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("w1"), ws, rec);
  const QVariantList sizes = frame->sizes();
  ASSERT_EQ(sizes.size(), 2);
  EXPECT_EQ(sizes[0].toMap().value("controlKey").toString(), "cumulative_pnl_size_medium");
  EXPECT_TRUE(sizes[1].toMap().value("selected").toBool());
}

TEST(WidgetEditorFrameTest, SaveKeepsUnknownKeysClearsDefaultAccentAndSortsIds) {
  // "futureKey" is a key the config does not know, so it can only survive if the frame keeps the
  // stored props.
  DashboardWidgetInstance w = widget("w1", "cumulative_pnl", "large",
                                     Json::parse(R"({"showTitle": true, "futureKey": {"a": 1}})"));
  w.accentColor = "#2F80ED";
  w.dataSource = Json::parse(R"({"kind": "accounts", "all": true})");
  const DashboardWorkspace ws = workspaceWith({w});
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("w1"), ws, rec);
  EXPECT_EQ(frame->accent(), "#2F80ED");
  EXPECT_TRUE(frame->allAccounts());
  // Set on the editor and not through the frame: the frame picks it up when saving asks for the
  // draft props.
  editor.showTitle = false;
  // An empty accent means the default colour, which is saved as no value and so clears the stored
  // one.
  frame->setAccent("");
  // Given as b, a on purpose; the saved list is sorted to a, b.
  frame->setAccountSelection({false, {"b", "a"}});
  cindral::testing::waitTask(frame->saveTask());
  ASSERT_EQ(rec.updates.size(), 1u);
  const auto& u = rec.updates[0];
  EXPECT_FALSE(u.accentColor.has_value());
  EXPECT_EQ(u.size, DashboardWidgetSize::large);
  EXPECT_EQ(u.widgetId, "w1");
  EXPECT_EQ(u.tabId, "home");
  ASSERT_TRUE(u.props.has_value());
  // The draft is laid over the stored props: showTitle is replaced and the unknown key stays.
  EXPECT_EQ((*u.props)["futureKey"], Json::parse(R"({"a": 1})"));
  EXPECT_EQ((*u.props)["showTitle"], false);
  // Two optionals are nested here. The outer one tells whether the data source changes at all, the
  // inner one whether there is a new value.
  ASSERT_TRUE(u.dataSource.has_value() && u.dataSource->has_value());
  EXPECT_EQ(**u.dataSource, Json::parse(R"({"kind": "accounts", "accountIds": ["a", "b"]})"));
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].first, "Widget settings saved");
  // The preview carries none of the stored unknown keys.
  EXPECT_FALSE(frame->previewInstance().props.contains("futureKey"));
}

TEST(WidgetEditorFrameTest, EmptyAccountChoiceIsWrittenAsAnEmptyList) {
  const DashboardWorkspace ws = workspaceWith({widget("w1", "cumulative_pnl", "medium")});
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("w1"), ws, rec);
  // Choosing no account differs from choosing all: it must be written as an empty list, not with
  // the all flag.
  frame->setAccountSelection({false, {}});
  EXPECT_EQ(frame->buildDataSource(), Json::parse(R"({"kind": "accounts", "accountIds": []})"));
}

TEST(WidgetEditorFrameTest, AccountSubtitleCountsOnlyListedAccounts) {
  DashboardWidgetInstance w = widget("w1", "cumulative_pnl", "medium");
  w.dataSource = Json::parse(R"({"kind": "accounts", "accountIds": ["a", "gone"]})");
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("w1"), workspaceWith({w}), rec);
  EXPECT_EQ(frame->accountSubtitle(), "0/0 accounts selected");  // still loading
  frame->setAccounts({{"a", "A", "USD", false}, {"b", "B", "EUR", true}});
  // "a" is listed and "gone" is not, so one is counted; the archived "b" still belongs to the
  // total of two.
  EXPECT_EQ(frame->accountSubtitle(), "1/2 accounts selected");
  frame->setAccountSelection({true, {}});
  EXPECT_EQ(frame->accountSubtitle(), "2/2 accounts selected");
  // No accounts to count: all of them reads as such, not "0/0".
  frame->setAccounts({});
  EXPECT_EQ(frame->accountSubtitle(), "All accounts");
}

TEST(WidgetEditorFrameTest, RemovedInstanceTurnsThePageMissingAndSaveDoesNothing) {
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("w1"), workspaceWith({widget("w1", "cumulative_pnl", "medium")}), rec);
  EXPECT_FALSE(frame->missing());
  QSignalSpy closed(frame.get(), &WidgetEditorFrame::closeRequested);
  // The instance disappears while its editor is open, as the frame learns from the new workspace.
  frame->setWorkspace(workspaceWith({}));
  EXPECT_TRUE(frame->missing());
  // The task still finishes, but without an update, a message or a close, so the page stays open
  // in its missing state.
  cindral::testing::waitTask(frame->saveTask());
  EXPECT_TRUE(rec.updates.empty());
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(closed.count(), 0);
  // An unknown tab is missing too.
  WidgetEditorArgs args = editArgs("w1");
  args.tab = "custom3";
  EXPECT_TRUE(makeFrame(editor, args, workspaceWith({widget("w1", "cumulative_pnl", "medium")}), rec)->missing());
}

TEST(WidgetEditorFrameTest, CreatingClosesWithADraftAndWritesNothing) {
  CumulativeEditor editor;
  Recorder rec;
  auto frame = makeFrame(editor, editArgs("new"), workspaceWith({}), rec);
  frame->setSize("large");
  frame->setAccent("#FF8800");
  QSignalSpy closed(frame.get(), &WidgetEditorFrame::closeRequested);
  frame->save();
  // The first press already produced the result, so a second one must not ask to close again.
  frame->save();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(rec.updates.empty());
  ASSERT_TRUE(frame->result().has_value());
  const DashboardWidgetDraft& d = *frame->result();
  EXPECT_EQ(d.type, "cumulative_pnl");
  EXPECT_EQ(d.size, DashboardWidgetSize::large);
  EXPECT_EQ(d.accentColor, std::optional<std::string>("#FF8800"));
  // An untouched account choice is written out as all accounts and not left empty.
  EXPECT_EQ(d.dataSource, std::optional<Json>(Json::parse(R"({"kind": "accounts", "all": true})")));
  EXPECT_FALSE(d.logicalId.has_value());
  // The same result is also offered as a map, with the size as its stored text.
  EXPECT_EQ(frame->resultMap().value("size").toString(), "large");
}

TEST(WidgetEditorFrameTest, SecondPressWhileSavingIsIgnored) {
  CumulativeEditor editor;
  Recorder rec;
  // Has to be set before save(): an update without a gate would finish at once and leave no
  // pending state to test.
  rec.gate = std::make_unique<Gate>();
  auto frame = makeFrame(editor, editArgs("w1"), workspaceWith({widget("w1", "cumulative_pnl", "medium")}), rec);
  QSignalSpy closed(frame.get(), &WidgetEditorFrame::closeRequested);
  frame->save();
  // The flag is already up when save() returns, which is what lets the second press be ignored.
  EXPECT_TRUE(frame->saving());
  frame->save();
  rec.gate->open();
  // Lets work queued by the resumed save run before the counts are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(rec.updates.size(), 1u);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(rec.messages.size(), 1u);
  EXPECT_FALSE(frame->saving());
}

TEST(WidgetEditorFrameTest, PageClosedWhileUpdatePendingIsNotTouched) {
  CumulativeEditor editor;
  Recorder rec;
  rec.gate = std::make_unique<Gate>();
  auto frame = makeFrame(editor, editArgs("w1"), workspaceWith({widget("w1", "cumulative_pnl", "medium")}), rec);
  frame->save();
  ASSERT_EQ(rec.updates.size(), 1u);
  // Destroys the frame while its save is suspended. The recorder and the gate live on, so the
  // update can still finish.
  frame.reset();  // the user left the page
  // Resumes the save after its frame is gone; it has to notice that before it uses any member or
  // shows a message.
  rec.gate->open();
  QCoreApplication::processEvents();
  EXPECT_TRUE(rec.messages.empty());
}

TEST(WidgetEditorFrameTest, FailedUpdateKeepsThePageOpenWithAMessage) {
  CumulativeEditor editor;
  Recorder rec;
  WidgetEditorServices services = rec.services();
  // Replaces only the update, so messages still land in the recorder.
  services.updateWidget = [](DashboardWorkspaceController::WidgetUpdate) -> QCoro::Task<void> {
    throw DashboardStateError("unknown tab");
    // Not reached, but it makes the lambda a coroutine. The exception is therefore kept in the
    // task and thrown where the frame awaits it, not at the call.
    co_return;
  };
  // Built directly because makeFrame() always passes the recorder's own services.
  WidgetEditorFrame frame(editor.kind(), editArgs("w1"), dashboardWidgetRegistry(),
                          workspaceWith({widget("w1", "cumulative_pnl", "medium")}), services);
  QSignalSpy closed(&frame, &WidgetEditorFrame::closeRequested);
  cindral::testing::waitTask(frame.saveTask());
  EXPECT_EQ(closed.count(), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  // The second value marks the message as an error, unlike the one after a successful save.
  EXPECT_TRUE(rec.messages[0].second);
  // The flag must be reset on failure too, or the open page would ignore each further attempt to
  // save.
  EXPECT_FALSE(frame.saving());
}

TEST(WidgetEditorFrameTest, UnknownKindIsRefused) {
  WidgetEditorKind k;
  k.kindId = "no_such_kind";
  Recorder rec;
  // The kind is looked up while the frame is constructed, so an id the registry does not know
  // throws before there is a frame to use.
  EXPECT_THROW(WidgetEditorFrame(k, editArgs("new"), dashboardWidgetRegistry(), workspaceWith({}), rec.services()),
               std::invalid_argument);
}

}  // namespace
}  // namespace cindral::dashboard
