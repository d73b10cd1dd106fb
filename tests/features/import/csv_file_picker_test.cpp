// The CSV file picker over the file-dialog channel, with a fake host.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "cindral/engine/module_api.h"
#include "core/csv/csv_file_picker.h"
#include "core/logging/wait_task.h"

namespace cindral {
namespace {

using cindral::testing::waitTask;
using engine::Json;

// Plays the host side of the channel without opening a dialog. The window and QML accessors throw,
// so a picker that started to depend on them would fail the test at once.
class FakeHost final : public engine::EngineHost {
 public:
  QQmlEngine& qmlEngine() override { throw std::logic_error("no QML engine here"); }
  QQuickWindow& view() override { throw std::logic_error("no view here"); }
  void setRootItem(QQuickItem*) override {}
  void invokeMethod(const std::string& channel, const std::string& method, const Json& args,
                    engine::MethodReply reply) override {
    calls.push_back(channel + " " + method);
    lastArgs = args;
    // The reply runs before invokeMethod returns, with whatever answer holds: a JSON array of
    // paths or a MethodError. The default empty array means cancelled.
    reply(answer);
  }
  void setMethodHandler(const std::string&, engine::MethodHandler) override {}

  engine::MethodResult answer = Json::array();
  std::vector<std::string> calls;
  Json lastArgs;
};

TEST(CsvFilePicker, PicksOneFileWholeOrNothing) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/Trades.TXT");
  // Three mark bytes, "date", CR, LF, a NUL and 0xFF make 11, so the length must be given. The
  // literal is split because \xBF would otherwise swallow the "da" as more hex digits. A reader
  // that decoded, trimmed or converted line ends would change these bytes.
  const QByteArray content("\xEF\xBB\xBF" "date\r\n\x00\xFF", 11);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  FakeHost host;
  FileSelectorCsvFilePicker picker(channelOpenFileDialog(host));

  // Cancelled: nothing.
  EXPECT_FALSE(waitTask(picker.pick()));
  EXPECT_EQ(host.calls, std::vector<std::string>{"cindral/file_dialogs openFile"});
  EXPECT_EQ(host.lastArgs.dump(),
            R"({"multiple":false,"typeGroups":[{"label":"CSV","extensions":["csv","txt"],"mimeTypes":["text/csv","text/plain"]}]})");

  host.answer = Json::array({path.toStdString()});
  const auto picked = waitTask(picker.pick());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->name, QStringLiteral("Trades.TXT"));
  EXPECT_EQ(picked->bytes, content);

  // An unreadable file must surface as its own error, since an empty result already means that the
  // user cancelled.
  host.answer = Json::array({(dir.path() + QStringLiteral("/missing.csv")).toStdString()});
  EXPECT_THROW(waitTask(picker.pick()), CsvFileReadError);
  host.answer = engine::MethodError{"busy", "another dialog is open", nullptr};
  EXPECT_THROW(waitTask(picker.pick()), std::runtime_error);
}

}  // namespace
}  // namespace cindral
