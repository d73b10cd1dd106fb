/*
 * Drives the desktop plugins through an engine, the way a module would call them. A test registers
 * a plugin, sends a method call on its channel, and unpacks the answer with valueOf() or
 * errorCodeOf(). Messages that a plugin sends on its own go the other way and are collected in
 * moduleReceived. Much of this happens on later turns of the event loop, so tests use waitUntil()
 * for what must arrive and settle() before checking that nothing more did. Where a test keeps a
 * raw pointer to a plugin or backend, the object is owned elsewhere.
 */
#include <QClipboard>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "biometrics/biometrics_plugin.h"
#include "cindral/engine/engine.h"
#include "connectivity/connectivity_plugin.h"
#include "credential_store/credential_store_plugin.h"
#include "engine/engine_test_support.h"
#include "file_dialogs/file_dialogs_plugin.h"
#include "file_drop/file_drop_plugin.h"
#include "plugins/in_memory_credential_backend.h"
#include "plugins/url_receiver.h"
#include "share/share_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

namespace cindral::plugins {
namespace {

using engine::Json;
using engine::MethodReply;
using testing::callPlugin;
using testing::errorCodeOf;
using testing::settle;
using testing::valueOf;
using testing::waitUntil;

// gtest builds a new fixture for each test, so the engine, its plugins and the received messages
// do not carry over.
class PluginTest : public ::testing::Test {
 protected:
  engine::Engine engine{engine::EngineProject::forFolder("data"), 400, 300};

  engine::PluginRegistrar& registrar(const char* name) { return engine.registrarForPlugin(name); }

  // What a plugin sent to the module on a channel, in order.
  void listenAsModule(const std::string& channel) {
    engine::EngineHost& host = engine;
    // Keeps messages in the order they arrive and answers with null, so the plugin's call is
    // completed.
    host.setMethodHandler(channel, [this](const std::string& method, const Json& args, MethodReply reply) {
      moduleReceived.push_back(Json{{"method", method}, {"args", args}});
      reply(Json());
    });
  }
  std::vector<Json> moduleReceived;
};

// --- Connectivity ------------------------------------------------------------

TEST(ConnectionKindsTest, MapsReachabilityAndMedium) {
  using R = QNetworkInformation::Reachability;
  using M = QNetworkInformation::TransportMedium;
  struct Case {
    R reachability;
    M medium;
    std::string kind;
  };
  const Case cases[] = {
      {R::Disconnected, M::WiFi, "none"},     {R::Online, M::WiFi, "wifi"},
      {R::Online, M::Ethernet, "ethernet"},   {R::Site, M::Cellular, "mobile"},
      {R::Local, M::Bluetooth, "bluetooth"},  {R::Online, M::Unknown, "other"},
      {R::Unknown, M::Unknown, "other"},
  };
  // Disconnected decides the answer whatever the medium is, so a WiFi medium still gives "none".
  // Unknown reachability is not taken as offline: it gives "other". Site and Local count as
  // connected and report their medium.
  for (const Case& c : cases) {
    EXPECT_EQ(connectionKinds(c.reachability, c.medium), std::vector<std::string>{c.kind}) << c.kind;
  }
}

TEST_F(PluginTest, ConnectivityAnswersChecksAndSendsOnlyChanges) {
  // Stands for the state of the system. The probe reads it by reference, so the test changes the
  // network by assigning to it.
  std::vector<std::string> current{"wifi"};
  auto& plugins = registrar(kConnectivityPluginName);
  // The raw pointer is kept to call statusMayHaveChanged() later. The next line gives the plugin
  // to the registrar, so it must not be deleted here.
  auto* plugin = new ConnectivityPlugin(plugins, [&] { return current; });
  plugins.addPlugin(std::unique_ptr<engine::Plugin>(plugin));
  listenAsModule(kConnectivityStatusChannel);

  EXPECT_EQ(*valueOf(callPlugin(engine, kConnectivityChannel, "check")), Json::array({"wifi"}));
  EXPECT_EQ(errorCodeOf(callPlugin(engine, kConnectivityChannel, "listen")), "not_implemented");

  plugin->statusMayHaveChanged();  // unchanged: nothing sent
  current = {"none"};
  plugin->statusMayHaveChanged();
  plugin->statusMayHaveChanged();
  current = {"ethernet"};
  plugin->statusMayHaveChanged();
  // Four calls were made but just two of them found a new list, so two messages are due. settle()
  // then gives a surplus message time to arrive before the comparison.
  ASSERT_TRUE(waitUntil([&] { return moduleReceived.size() == 2; }));
  settle();
  EXPECT_EQ(moduleReceived, (std::vector<Json>{Json{{"method", "changed"}, {"args", Json::array({"none"})}},
                                               Json{{"method", "changed"}, {"args", Json::array({"ethernet"})}}}));
  EXPECT_EQ(*valueOf(callPlugin(engine, kConnectivityChannel, "check")), Json::array({"ethernet"}));
}

TEST_F(PluginTest, ConnectivityWithAStartStepStartsOnTheFirstCheck) {
  std::vector<std::string> current{"wifi"};
  int probes = 0;
  int starts = 0;
  auto& plugins = registrar(kConnectivityPluginName);
  // The probe counts its calls before it returns the list, which lets the test show that nothing
  // is asked before the start.
  auto* plugin = new ConnectivityPlugin(
      plugins, [&] { return ++probes, current; }, [&](ConnectivityPlugin&) { ++starts; });
  plugins.addPlugin(std::unique_ptr<engine::Plugin>(plugin));
  listenAsModule(kConnectivityStatusChannel);
  settle();
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(probes, 0) << "nothing asks the system before the plugin starts";
  // Called before the start, this must send nothing: the list compared at the end holds "none"
  // alone.
  plugin->statusMayHaveChanged();

  EXPECT_EQ(*valueOf(callPlugin(engine, kConnectivityChannel, "check")), Json::array({"wifi"}));
  EXPECT_EQ(*valueOf(callPlugin(engine, kConnectivityChannel, "check")), Json::array({"wifi"}));
  // Two checks were made, but the start step ran for the first one and not again.
  EXPECT_EQ(starts, 1);
  // The list at the start is the last one sent.
  plugin->statusMayHaveChanged();
  current = {"none"};
  plugin->statusMayHaveChanged();
  ASSERT_TRUE(waitUntil([&] { return moduleReceived.size() == 1; }));
  settle();
  EXPECT_EQ(moduleReceived, (std::vector<Json>{Json{{"method", "changed"}, {"args", Json::array({"none"})}}}));
}

TEST_F(PluginTest, ConnectivityWithAStartStepStartsAfterTheViewsFirstFrame) {
  int starts = 0;
  auto& plugins = registrar(kConnectivityPluginName);
  auto* plugin = new ConnectivityPlugin(
      plugins, [] { return std::vector<std::string>{"other"}; }, [&](ConnectivityPlugin&) { ++starts; });
  plugins.addPlugin(std::unique_ptr<engine::Plugin>(plugin));
  // Turning the event loop is not enough to start the plugin while the view has not been shown.
  settle();
  EXPECT_FALSE(plugin->started());
  engine::EngineHost& host = engine;
  // Showing the view with a root item produces the first frame. No check is sent in this test, so
  // the frame alone must trigger the start.
  host.setRootItem(new QQuickItem());
  engine.view().show();
  ASSERT_TRUE(waitUntil([&] { return plugin->started(); }));
  settle();
  EXPECT_EQ(starts, 1);
}

// Asks the real system, whose network is not known here, so the test checks the shape of the
// answer and that the kind is on the list.
TEST_F(PluginTest, ConnectivityOfThisSystemIsOneKnownKind) {
  registerConnectivityPlugin(registrar(kConnectivityPluginName));
  const auto answer = callPlugin(engine, kConnectivityChannel, "check");
  // valueOf() gives a null pointer when the answer holds no value, so this must stop the test
  // before the pointer is used.
  ASSERT_NE(valueOf(answer), nullptr);
  const Json& kinds = *valueOf(answer);
  ASSERT_TRUE(kinds.is_array());
  ASSERT_EQ(kinds.size(), 1u);
  const std::vector<std::string> known{"wifi", "ethernet", "mobile", "bluetooth", "other", "none"};
  EXPECT_NE(std::find(known.begin(), known.end(), kinds[0].get<std::string>()), known.end()) << kinds.dump();
}

// --- File drop ---------------------------------------------------------------

TEST_F(PluginTest, DroppedFilesReachTheModuleAsPaths) {
  registerFileDropPlugin(registrar(kFileDropPluginName));
  listenAsModule(kFileDropChannel);
  QQuickWindow& view = engine.view();

  QMimeData files;
  // The web link between the two files must be left out without spoiling the drop. The second name
  // has a space, which must arrive as a space and not as %20.
  files.setUrls({QUrl::fromLocalFile("/tmp/a.csv"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/b c.csv")});
  QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(&view, &leave);

  // The leave ended the first drag, so the drop needs a new enter. The positions differ from event
  // to event, so a message can be matched to the event that caused it.
  QDragEnterEvent again(QPoint(1, 2), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &again);
  QDropEvent drop(QPointF(30, 40), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &drop);
  EXPECT_TRUE(drop.isAccepted());

  // A drag without local files is not ours.
  QMimeData text;
  text.setText("hello");
  QDragEnterEvent other(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  other.ignore();
  QCoreApplication::sendEvent(&view, &other);
  QDropEvent otherDrop(QPointF(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &otherDrop);

  // Entered, exited, entered and dropped make four. The text drag must add nothing, and settle()
  // gives a fifth message the chance to appear.
  ASSERT_TRUE(waitUntil([&] { return moduleReceived.size() == 4; }));
  settle();
  EXPECT_EQ(moduleReceived,
            (std::vector<Json>{
                Json{{"method", "entered"}, {"args", {{"x", 5.0}, {"y", 6.0}}}},
                Json{{"method", "exited"}, {"args", Json::object()}},
                Json{{"method", "entered"}, {"args", {{"x", 1.0}, {"y", 2.0}}}},
                Json{{"method", "dropped"},
                     {"args", {{"x", 30.0}, {"y", 40.0}, {"paths", Json::array({"/tmp/a.csv", "/tmp/b c.csv"})}}}},
            }));
}

// --- File dialogs ------------------------------------------------------------

TEST(NameFiltersTest, TypeGroupsBecomeQtFilters) {
  EXPECT_TRUE(nameFiltersForTypeGroups(Json()).isEmpty());
  // The first group shows two rules: the dot of ".txt" is dropped and the second csv is ignored. A
  // group without a label uses its patterns as the label, and a group without extensions matches
  // all files.
  EXPECT_EQ(nameFiltersForTypeGroups(Json::parse(R"([
      {"label": "CSV", "extensions": ["csv", ".txt", "csv"]},
      {"label": "Backup", "extensions": ["cdbackup"]},
      {"extensions": ["json"]},
      {"label": "Anything"}
  ])")),
            (QStringList{"CSV (*.csv *.txt)", "Backup (*.cdbackup)", "*.json (*.json)", "Anything (*)"}));
  // The MIME type may bring more suffixes than csv, so the test looks for *.csv and does not
  // compare the whole filter.
  const QStringList fromMime = nameFiltersForTypeGroups(Json::parse(R"([{"label": "CSV", "mimeTypes": ["text/csv"]}])"));
  ASSERT_EQ(fromMime.size(), 1);
  EXPECT_TRUE(fromMime.front().contains("*.csv")) << fromMime.front().toStdString();

  // In order: an object where a list is needed, an entry that is not an object, extensions given
  // as a string, and a label that is a number.
  for (const char* bad : {R"({"label": "x"})", R"([1])", R"([{"extensions": "csv"}])", R"([{"label": 3}])"}) {
    EXPECT_THROW(nameFiltersForTypeGroups(Json::parse(bad)), std::invalid_argument) << bad;
  }
}

// What the user types into the open dialog's name field.
void typeFileName(QFileDialog* dialog, const QString& name) {
  // fileNameEdit is the object name of the field inside Qt's own dialog widget, so this needs that
  // dialog and not a native one.
  auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
  // Ends this helper but not the test that called it, which goes on with the name untyped.
  ASSERT_NE(field, nullptr);
  field->setText(name);
}

class FileDialogTest : public PluginTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    auto& plugins = registrar(kFileDialogsPluginName);
    plugin = new FileDialogsPlugin(plugins);
    plugins.addPlugin(std::unique_ptr<engine::Plugin>(plugin));
  }

  // Starts a call and waits for its dialog.
  QFileDialog* start(const std::string& method, const Json& args) {
    // Clears the answer of an earlier dialog, which would otherwise satisfy the next wait at once.
    answer.reset();
    // The answer comes after the dialog is closed, and closing it is up to the test. So the call
    // is sent without waiting, and the callback fills in answer later.
    engine.invokeMethod(kFileDialogsChannel, method, args, [this](engine::MethodResult result) { answer = result; });
    waitUntil([&] { return plugin->openDialog() && plugin->openDialog()->isVisible(); });
    // Null if no dialog appeared in time, so callers assert on the result before they use it.
    return plugin->openDialog();
  }

  QTemporaryDir folder;
  FileDialogsPlugin* plugin = nullptr;
  // Empty while a call is still waiting for its dialog to close.
  std::optional<engine::MethodResult> answer;
};

TEST_F(FileDialogTest, OpenAnswersThePickedFilesOrNothing) {
  const QString existing = folder.filePath("trades.csv");
  QFile file(existing);
  // Opening for writing creates the file. It has to exist, because a dialog in ExistingFile mode
  // does not accept the name of a missing one.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  QFileDialog* dialog = start("openFile", Json{{"title", "Import"},
                                               {"initialDirectory", folder.path().toStdString()},
                                               {"typeGroups", {{{"label", "CSV"}, {"extensions", {"csv"}}}}}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Import");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"CSV (*.csv)"});
  typeFileName(dialog, existing);
  // The cast changes access alone: accept() is virtual, so QFileDialog's version still runs and
  // handles the typed name.
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  // The answer is a list even when a single file can be picked.
  EXPECT_EQ(*valueOf(answer), Json::array({existing.toStdString()}));

  dialog = start("openFile", Json{{"multiple", true}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  // Cancelling gives an empty list here, while the save and folder dialogs answer null.
  EXPECT_EQ(*valueOf(answer), Json::array());
}

TEST_F(FileDialogTest, SaveAnswersThePathWithItsExtensionOrNull) {
  // The suggested name has no extension on purpose: the answer below must have gained .csv from
  // the type group.
  QFileDialog* dialog = start("saveFile", Json{{"suggestedName", "export"},
                                               {"initialDirectory", folder.path().toStdString()},
                                               {"typeGroups", {{{"label", "CSV"}, {"extensions", {"csv"}}}}}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);

  // One dialog at a time.
  EXPECT_EQ(errorCodeOf(callPlugin(engine, kFileDialogsChannel, "saveFile", Json::object())), "busy");

  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  ASSERT_NE(valueOf(answer), nullptr);
  EXPECT_EQ(*valueOf(answer), folder.filePath("export.csv").toStdString());
  EXPECT_FALSE(QFile::exists(folder.filePath("export.csv"))) << "the caller writes the file";

  dialog = start("saveFile", Json{{"suggestedName", "export.csv"}});
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  // The pointer is set and the JSON value it points to is null, so cancelling counts as an answer
  // and not as an error.
  EXPECT_TRUE(valueOf(answer)->is_null());
}

TEST_F(FileDialogTest, FolderAnswersAnExistingFolderOrNull) {
  QFileDialog* dialog = start("openFolder", Json{{"title", "CSV"}, {"initialDirectory", folder.path().toStdString()}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
  // Created after the dialog has opened, but before the name is accepted, since Directory mode
  // needs a folder that exists.
  ASSERT_TRUE(QDir(folder.path()).mkdir("exports"));
  const QString chosen = folder.filePath("exports");
  typeFileName(dialog, chosen);
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  ASSERT_NE(valueOf(answer), nullptr);
  EXPECT_EQ(*valueOf(answer), QFileInfo(chosen).absoluteFilePath().toStdString());

  dialog = start("openFolder", Json::object());
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(valueOf(answer)->is_null());
}

TEST_F(FileDialogTest, MalformedArgumentsAreRefused) {
  // The arguments are a list in place of an object, then a wrong type for title, for multiple and
  // for typeGroups.
  for (const Json& args : {Json::array({1}), Json{{"title", 5}}, Json{{"multiple", "yes"}}, Json{{"typeGroups", "csv"}}}) {
    EXPECT_EQ(errorCodeOf(callPlugin(engine, kFileDialogsChannel, "openFile", args)), "invalid_argument")
        << args.dump();
  }
  EXPECT_EQ(errorCodeOf(callPlugin(engine, kFileDialogsChannel, "pickFolder")), "not_implemented");
  // A refused call must not leave a dialog behind, which would make later calls answer "busy".
  EXPECT_EQ(plugin->openDialog(), nullptr);
}

// --- Credential store --------------------------------------------------------

class CredentialStoreTest : public PluginTest {
 protected:
  // Puts the in-memory backend behind the real plugin, so the tests can look at and change what is
  // stored.
  void SetUp() override {
    auto store = std::make_unique<testing::InMemoryCredentialBackend>();
    // Taken before the move below, after which the plugin owns the backend. The pointer is good
    // for as long as the plugin lives.
    backend = store.get();
    auto& plugins = registrar(kCredentialStorePluginName);
    plugins.addPlugin(std::make_unique<CredentialStorePlugin>(plugins, std::move(store)));
  }
  std::optional<engine::MethodResult> call(const std::string& method, const Json& args = Json::object()) {
    return callPlugin(engine, kCredentialStoreChannel, method, args);
  }
  testing::InMemoryCredentialBackend* backend = nullptr;
};

TEST_F(CredentialStoreTest, ReadWriteDeleteAndDeleteAll) {
  // A key that was not written reads as null and not as an error. An empty stored value stays
  // different from that, as the read of sync_root_key.u1 shows below.
  EXPECT_TRUE(valueOf(call("read", {{"key", "auth_token"}}))->is_null());

  EXPECT_TRUE(valueOf(call("write", {{"key", "auth_token"}, {"value", "secret-1"}}))->is_null());
  EXPECT_TRUE(valueOf(call("write", {{"key", "auth_token"}, {"value", "secret-2"}}))->is_null());
  EXPECT_TRUE(valueOf(call("write", {{"key", "sync_root_key.u1"}, {"value", ""}}))->is_null());
  EXPECT_EQ(*valueOf(call("read", {{"key", "auth_token"}})), "secret-2");
  EXPECT_EQ(*valueOf(call("read", {{"key", "sync_root_key.u1"}})), "");

  EXPECT_TRUE(valueOf(call("delete", {{"key", "auth_token"}}))->is_null());
  // The backend answers notFound for this key, and the plugin turns that into success.
  EXPECT_TRUE(valueOf(call("delete", {{"key", "never_written"}}))->is_null());
  EXPECT_TRUE(valueOf(call("read", {{"key", "auth_token"}}))->is_null());

  // Written straight into the backend, so it is missing from the plugin's own list of keys.
  // deleteAll works from that list and must leave this entry alone.
  backend->entries["not_ours"] = "x";
  EXPECT_TRUE(valueOf(call("deleteAll"))->is_null());
  EXPECT_TRUE(valueOf(call("read", {{"key", "sync_root_key.u1"}}))->is_null());
  // The list entry itself must be gone as well, not just the keys it named.
  EXPECT_EQ(backend->entries, (std::map<std::string, std::string>{{"not_ours", "x"}}));
}

TEST_F(CredentialStoreTest, ListedKeysSurviveARestart) {
  // Sets up the store as an earlier run would have left it. The new plugin must add to this list
  // and not start a fresh one, or deleteAll would miss the old key.
  backend->entries[kKeyListKey] = R"(["app_lock_pin_salt"])";
  backend->entries["app_lock_pin_salt"] = "s";
  EXPECT_TRUE(valueOf(call("write", {{"key", "auth_session"}, {"value", "{}"}}))->is_null());
  EXPECT_EQ(Json::parse(backend->entries[kKeyListKey]), Json::array({"app_lock_pin_salt", "auth_session"}));
  EXPECT_TRUE(valueOf(call("deleteAll"))->is_null());
  EXPECT_TRUE(backend->entries.empty());
}

TEST_F(CredentialStoreTest, CallsRunInOrderWhenTheStoreAnswersLater) {
  // A write stores the value and also updates the key list, so it takes more than one answer from
  // the backend. Calls sent meanwhile must wait their turn, or the read could run in the middle of
  // the write.
  backend->answerLater = true;
  // Answers are stored by the number of the call and not by arrival, so a value cannot hide under
  // the wrong call.
  std::vector<Json> answers(3);
  int answered = 0;
  auto keep = [&](int index) {
    return [&, index](engine::MethodResult result) {
      // std::get throws if the call ended in an error, so an error cannot be mistaken for null.
      answers[index] = std::get<Json>(result);
      ++answered;
    };
  };
  engine.invokeMethod(kCredentialStoreChannel, "write", {{"key", "k"}, {"value", "1"}}, keep(0));
  engine.invokeMethod(kCredentialStoreChannel, "read", {{"key", "k"}}, keep(1));
  engine.invokeMethod(kCredentialStoreChannel, "delete", {{"key", "k"}}, keep(2));
  ASSERT_TRUE(waitUntil([&] { return answered == 3; }));
  EXPECT_EQ(answers, (std::vector<Json>{Json(), Json("1"), Json()}));
  // Deleting the last key leaves no empty key list behind in the store.
  EXPECT_TRUE(backend->entries.empty());
}

TEST_F(CredentialStoreTest, BadArgumentsAndStoreFailuresAreErrors) {
  // The last case is the name of the plugin's own list, which callers may not read as if it were a
  // credential.
  for (const Json& args : {Json::object(), Json{{"key", ""}}, Json{{"key", 1}}, Json{{"key", kKeyListKey}}}) {
    EXPECT_EQ(errorCodeOf(call("read", args)), "invalid_argument") << args.dump();
  }
  EXPECT_EQ(errorCodeOf(call("write", {{"key", "k"}})), "invalid_argument");
  EXPECT_EQ(errorCodeOf(call("write", {{"key", "k"}, {"value", 5}})), "invalid_argument");
  EXPECT_EQ(errorCodeOf(call("list")), "not_implemented");

  backend->failure = CredentialBackend::Status::notAvailable;
  // All four methods get the same arguments, and deleteAll must not object to the key and value it
  // has no use for.
  for (const char* method : {"read", "write", "delete", "deleteAll"}) {
    EXPECT_EQ(errorCodeOf(call(method, {{"key", "k"}, {"value", "v"}})), "not_available") << method;
  }
  backend->failure = CredentialBackend::Status::failed;
  const auto failed = call("read", {{"key", "k"}});
  ASSERT_EQ(errorCodeOf(failed), "store_error");
  // The backend's text has to be somewhere in the message, whatever the plugin puts around it.
  EXPECT_NE(std::get<engine::MethodError>(*failed).message.find("simulated failure"), std::string::npos);

  // With the failure cleared the backend answers normally again, so the error below comes from the
  // unreadable key list.
  backend->failure.reset();
  backend->entries[kKeyListKey] = "not json";
  EXPECT_EQ(errorCodeOf(call("deleteAll")), "store_error");
}

TEST_F(PluginTest, KeychainWithoutASessionBusIsNotAvailable) {
  QTemporaryDir runtime;  // no "bus" socket in it
  // The settings belong to the whole test process, so they are saved here and put back before the
  // result is checked.
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray display = qgetenv("DISPLAY");
  const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DISPLAY");  // no D-Bus autolaunch either
  // A session bus can also be found through a socket in this folder, so clearing the address alone
  // would not be enough.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  auto& plugins = registrar(kCredentialStorePluginName);
  plugins.addPlugin(std::make_unique<CredentialStorePlugin>(
      plugins, std::make_unique<KeychainBackend>(QStringLiteral("CindralTest"))));
  // Allows 30 seconds, because the answer depends on a real attempt to reach the bus.
  const auto answer = callPlugin(engine, kCredentialStoreChannel, "read", {{"key", "k"}}, 30000);
  // qgetenv() gives an empty value for an unset variable, so an empty one is left unset.
  // XDG_RUNTIME_DIR was given a value above and therefore has to be removed explicitly when it was
  // unset before.
  if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  if (!display.isEmpty()) qputenv("DISPLAY", display);
  if (runtimeDir.isEmpty()) {
    qunsetenv("XDG_RUNTIME_DIR");
  } else {
    qputenv("XDG_RUNTIME_DIR", runtimeDir);
  }
  EXPECT_EQ(errorCodeOf(answer), "not_available");
}

// --- Biometrics, share, URLs -------------------------------------------------

TEST_F(PluginTest, BiometricsSaysItIsNotAvailable) {
  registerBiometricsPlugin(registrar(kBiometricsPluginName));
  // Being unavailable is a normal answer here, while trying to authenticate is an error.
  EXPECT_EQ(*valueOf(callPlugin(engine, kBiometricsChannel, "isAvailable")), false);
  const auto answer = callPlugin(engine, kBiometricsChannel, "authenticate", {{"reason", "Unlock"}});
  ASSERT_EQ(errorCodeOf(answer), "not_available");
  EXPECT_EQ(std::get<engine::MethodError>(*answer).message, "Biometric authentication is not available on this system.");
  EXPECT_EQ(errorCodeOf(callPlugin(engine, kBiometricsChannel, "stopAuthentication")), "not_implemented");
}

TEST_F(PluginTest, ShareCopiesTheTextToTheClipboard) {
  registerSharePlugin(registrar(kSharePluginName));
  const auto answer = callPlugin(engine, kShareChannel, "share", {{"text", "Portfolio +3.2%"}, {"subject", "s"}});
  ASSERT_NE(valueOf(answer), nullptr);
  EXPECT_EQ(*valueOf(answer), (Json{{"status", "copied_to_clipboard"}}));
  // The clipboard holds the text alone, without the subject.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Portfolio +3.2%");
  for (const Json& args : {Json::object(), Json{{"text", ""}}, Json{{"text", 1}}}) {
    EXPECT_EQ(errorCodeOf(callPlugin(engine, kShareChannel, "share", args)), "invalid_argument") << args.dump();
  }
}

TEST(LaunchableUrlTest, OnlyWebAndMailLinks) {
  struct Case {
    const char* url;
    bool launchable;
  };
  const Case cases[] = {
      {"https://accounts.example.com/o/oauth2/auth?x=1", true},
      {"http://127.0.0.1:8080/callback", true},
      {"mailto:support@example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"https://", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"cindral://open", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    // StrictMode keeps QUrl from repairing its input, so "not a url" with its raw spaces arrives
    // as an invalid URL.
    EXPECT_EQ(isLaunchableUrl(QUrl(QString::fromUtf8(c.url), QUrl::StrictMode)), c.launchable) << c.url;
  }
}

TEST_F(PluginTest, UrlsOpenThroughTheDesktop) {
  registerUrlLauncherPlugin(registrar(kUrlLauncherPluginName));
  // Receives the https links launched during this test and records them in opened.
  testing::UrlReceiver browser("https");
  EXPECT_EQ(*valueOf(callPlugin(engine, kUrlLauncherChannel, "canLaunch", {{"url", "https://example.com/a"}})), true);
  EXPECT_EQ(*valueOf(callPlugin(engine, kUrlLauncherChannel, "canLaunch", {{"url", "file:///tmp/x"}})), false);
  // Asking whether a link can be launched must not open it.
  EXPECT_TRUE(browser.opened.isEmpty());

  EXPECT_EQ(*valueOf(callPlugin(engine, kUrlLauncherChannel, "launch", {{"url", "https://example.com/a?b=c"}})), true);
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened.front(), QUrl("https://example.com/a?b=c"));

  // The same link for which canLaunch answers false is an error when launched, not a false result.
  EXPECT_EQ(errorCodeOf(callPlugin(engine, kUrlLauncherChannel, "launch", {{"url", "file:///tmp/x"}})),
            "invalid_argument");
  EXPECT_EQ(errorCodeOf(callPlugin(engine, kUrlLauncherChannel, "launch", Json::object())), "invalid_argument");
  // Still one, so neither refused call opened anything.
  EXPECT_EQ(browser.opened.size(), 1);
}

}  // namespace
}  // namespace cindral::plugins
