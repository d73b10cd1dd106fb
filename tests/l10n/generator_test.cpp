// The generator stops the build on faulty text data and names the fault; on
// valid data it writes the tables, and rewrites only what changed.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <functional>

#include "l10n/fixture.h"

namespace cindral::l10n_test {
namespace {

// Exit code -1 stands for a run that did not start, took longer than 60000 ms or crashed. It
// matches neither the 0 nor the 1 that the tests expect.
struct GeneratorRun {
  int exitCode = -1;
  QString errors;
};

// Runs the generator script as a child process and blocks until it ends. The arguments go as a
// list, without a shell, so blanks in the paths need no quoting.
GeneratorRun runGenerator(const QString& data, const QString& out) {
  QProcess p;
  p.start(QStringLiteral(CINDRAL_PYTHON),
          {QStringLiteral(CINDRAL_L10N_GEN), QStringLiteral("--data"), data, QStringLiteral("--out"), out});
  if (!p.waitForFinished(60000)) return {};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

// A file that cannot be opened reads as an empty string, so a missing output fails a check for a
// text but passes a check that a text is absent.
QString readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Replaces the whole demo.json of one language, so the JSON must repeat every key that a case
// wants to keep.
void setDemo(Files& f, const QString& lang, const QString& json) { f["strings/" + lang + "/demo.json"] = json; }

// Two of the three demo texts without the outer braces, so that a case can append members. "{" +
// kOk + "}" is valid JSON that lacks only demoCount.
const QString kOk = R"("demoTitle": "T", "demoBrand": "Cindral")";

TEST(Generator, FailsOnFaultyData) {
  struct Case {
    const char* name;
    std::function<void(Files&)> mutate;
    const char* expected;
  };
  // Each row breaks the good fixture in one way. In "placeholder set differs" the French text uses
  // {what} and {n} while the key declares count and what; the message lists both sets in
  // alphabetical order, hence {n, what}.
  const std::vector<Case> cases = {
      {"missing key", [](Files& f) { setDemo(f, "de", "{" + kOk + "}"); }, "de/demo.json: demoCount: missing text"},
      {"unknown key", [](Files& f) { setDemo(f, "de", "{" + kOk + R"(, "demoCount": "{what}{count}", "demoX": "x"})"); },
       "demoX: unknown key"},
      {"key in the wrong area file",
       [](Files& f) {
         // extraTitle gets a registry and a text in each fixture language, so the one fault left
         // is its extra copy in es/demo.json.
         f["keys/extra.json"] = R"({"extraTitle": {}})";
         for (const QString& l : fixtureLanguages()) f["strings/" + l + "/extra.json"] = R"({"extraTitle": "E"})";
         setDemo(f, "es", "{" + kOk + R"(, "demoCount": "{what}{count}", "extraTitle": "E"})");
       },
       "extraTitle: key belongs to area \"extra\""},
      {"key defined twice", [](Files& f) { f["keys/other.json"] = R"({"demoTitle": {}})"; }, "key defined twice"},
      {"placeholder set differs", [](Files& f) { setDemo(f, "fr", "{" + kOk + R"(, "demoCount": "{what} {n}"})"); },
       "placeholders {n, what} differ from the parameters {count, what}"},
      {"placeholder in a text key",
       [](Files& f) { setDemo(f, "it", R"({"demoTitle": "{what}", "demoCount": "{what}{count}", "demoBrand": "Cindral"})"); },
       "demoTitle: placeholders"},
      {"unclosed brace", [](Files& f) { setDemo(f, "ja", "{" + kOk + R"(, "demoCount": "{what} {count"})"); },
       "malformed brace"},
      {"lone closing brace", [](Files& f) { setDemo(f, "ja", "{" + kOk + R"(, "demoCount": "{what}{count} }"})"); },
       "malformed brace"},
      {"same-in-all differs",
       [](Files& f) { setDemo(f, "ru", R"({"demoTitle": "T", "demoCount": "{what}{count}", "demoBrand": "Синдрал"})"); },
       "demoBrand: marked sameInAll"},
      {"empty text",
       [](Files& f) { setDemo(f, "pt", R"({"demoTitle": "", "demoCount": "{what}{count}", "demoBrand": "Cindral"})"); },
       "text must be a non-empty string"},
      {"unknown parameter type",
       [](Files& f) { f["keys/demo.json"].replace(R"("type": "int")", R"("type": "number")"); }, "has type 'number'"},
      {"typo in a key member", [](Files& f) { f["keys/demo.json"].replace(R"("sameInAll")", R"("sameInall")"); },
       "unknown member \"sameInall\""},
      {"reserved key name",
       [](Files& f) {
         // Keys become C++ method names in the generated tables, and delete is a C++ keyword.
         f["keys/other.json"] = R"({"delete": {}})";
       },
       "delete: key name is reserved"},
      {"member twice in one file",
       [](Files& f) { setDemo(f, "ko", "{" + kOk + R"(, "demoCount": "{what}{count}", "demoTitle": "U"})"); },
       "member \"demoTitle\" appears twice"},
      {"broken JSON", [](Files& f) { setDemo(f, "tr", "{"); }, "cannot read"},
      {"texts without a registry", [](Files& f) { f["strings/en/ghost.json"] = "{}"; }, "area \"ghost\" has no key registry"},
      {"unknown language folder", [](Files& f) { f["strings/nl/demo.json"] = "{}"; }, "unknown language folder"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Files files = goodFixture();
    c.mutate(files);
    ASSERT_TRUE(writeFiles(dir.path() + "/data", files));
    const GeneratorRun run = runGenerator(dir.path() + "/data", dir.path() + "/out");
    EXPECT_EQ(run.exitCode, 1) << c.name;
    // Python also exits with 1 on an uncaught exception, so the exit code alone would not prove
    // that the fault was recognised. The message has to name it.
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expected))) << c.name << ":\n" << run.errors.toStdString();
    // The output directory starts without this header, so its absence shows that the run stopped
    // before writing it.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/out/app_localizations.h")) << c.name;
  }
}

TEST(Generator, WritesTablesAndLeavesUnchangedFilesAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Files files = goodFixture();
  setDemo(files, "zh-TW", R"({"demoTitle": "標題"})");  // the rest comes from zh
  ASSERT_TRUE(writeFiles(dir.path() + "/data", files));
  const QString out = dir.path() + "/out";
  GeneratorRun run = runGenerator(dir.path() + "/data", out);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

  // Doubled braces become literal ones; integers print with QString::number.
  const QString en = readFile(out + "/app_localizations_en.cpp");
  EXPECT_TRUE(en.contains(R"(QString(what % QStringLiteral(": ") % QString::number(count) % QStringLiteral(" {x} en")))"))
      << en.toStdString();
  // zh-TW overrides only its own text and inherits the method.
  const QString tw = readFile(out + "/app_localizations_zh_tw.cpp");
  EXPECT_TRUE(tw.contains(QStringLiteral("u\"標題\"")));
  // An empty read would pass here too; the check before it has already shown that the file has
  // content.
  EXPECT_FALSE(tw.contains(QStringLiteral("demoCount(")));
  EXPECT_TRUE(readFile(out + "/app_localizations_zh_tw.h").contains("class AppLocalizationsZhTw final : public AppLocalizationsZh"));

  // Taken before the second run. The German data stays the same, so an equal time afterwards shows
  // that the file was not written again.
  const QDateTime stamp = QFileInfo(out + "/app_localizations_de.cpp").lastModified();
  // The French data does not change either: the file must come back because it is missing, not
  // because its text differs.
  QFile::remove(out + "/app_localizations_fr.cpp");
  setDemo(files, "en", R"({"demoTitle": "Changed", "demoCount": "{what}{count}", "demoBrand": "Cindral"})");
  ASSERT_TRUE(writeFiles(dir.path() + "/data", files));
  run = runGenerator(dir.path() + "/data", out);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_EQ(QFileInfo(out + "/app_localizations_de.cpp").lastModified(), stamp);
  EXPECT_TRUE(readFile(out + "/app_localizations_en.cpp").contains("u\"Changed\""));
  EXPECT_TRUE(QFileInfo::exists(out + "/app_localizations_fr.cpp"));
}

}  // namespace
}  // namespace cindral::l10n_test
