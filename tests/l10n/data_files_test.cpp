// The shipped text data, and the checker itself on a fixture with one fault
// each, so a silent checker cannot pass the shipped files by accident.
#include <gtest/gtest.h>

#include <functional>

#include "l10n/data_files_check.h"
#include "l10n/fixture.h"

namespace cindral::l10n_test {
namespace {

// The checker's own lines form the failure message, so a failing run names each file and key to
// mend.
TEST(TextData, ShippedFilesAreComplete) {
  const QStringList problems = checkTextData(QStringLiteral(CINDRAL_L10N_DATA_DIR));
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// One way to break the valid fixture, with the line the checker must then give. Without an
// expected fragment, the changed files must still pass.
struct FaultCase {
  const char* name;
  std::function<void(Files&)> mutate;
  const char* expected;  // fragment of the problem line; nullptr: no problem
};

// Replaces the language's whole file, so a case must write out again every key it does not mean to
// lose.
void setText(Files& f, const QString& lang, const QString& json) { f["strings/" + lang + "/demo.json"] = json; }

TEST(TextData, CheckerReportsEachFault) {
  // The inside of a JSON object without its braces: cases add these and, where wanted, their own
  // demoCount. Used with nothing added, it is the case of the missing key.
  const QString okDe = R"("demoTitle": "T", "demoBrand": "Cindral")";
  const std::vector<FaultCase> cases = {
      {"valid fixture", [](Files&) {}, nullptr},
      {"zh-TW may leave keys to zh", [](Files& f) { setText(f, "zh-TW", R"({"demoTitle": "標題"})"); }, nullptr},
      {"missing key", [&](Files& f) { setText(f, "de", "{" + okDe + "}"); }, "demoCount is missing"},
      {"missing area file", [](Files& f) { f.remove("strings/ko/demo.json"); }, "ko/demo.json: demoTitle is missing"},
      {"unknown key",
       [&](Files& f) { setText(f, "de", "{" + okDe + R"(, "demoCount": "{what}{count}", "demoTypo": "x"})"); },
       "unknown key demoTypo"},
      {"placeholder renamed",
       [&](Files& f) { setText(f, "fr", "{" + okDe + R"(, "demoCount": "{what} {cnt}"})"); }, "differ from the parameters"},
      {"placeholder dropped",
       [&](Files& f) { setText(f, "fr", "{" + okDe + R"(, "demoCount": "{what}"})"); }, "differ from the parameters"},
      {"placeholder in a text key",
       [](Files& f) { setText(f, "it", R"({"demoTitle": "T {count}", "demoCount": "{what}{count}", "demoBrand": "Cindral"})"); },
       "demoTitle placeholders"},
      {"lone opening brace",
       [&](Files& f) { setText(f, "ja", "{" + okDe + R"(, "demoCount": "{what} {count"})"); }, "malformed brace"},
      {"lone closing brace",
       [&](Files& f) { setText(f, "ja", "{" + okDe + R"(, "demoCount": "{what} {count} }"})"); }, "malformed brace"},
      {"same-in-all differs",
       [](Files& f) { setText(f, "ru", R"({"demoTitle": "T", "demoCount": "{what}{count}", "demoBrand": "Синдрал"})"); },
       "same text in every language"},
      {"stray leading blank",
       [](Files& f) { setText(f, "pt", R"({"demoTitle": " T", "demoCount": "{what}{count}", "demoBrand": "Cindral"})"); },
       "demoTitle starts with a blank"},
      {"stray trailing blank",
       [](Files& f) { setText(f, "tr", R"({"demoTitle": "T ", "demoCount": "{what}{count}", "demoBrand": "Cindral"})"); },
       "demoTitle ends with a blank"},
      {"empty text",
       [](Files& f) { setText(f, "es", R"({"demoTitle": "", "demoCount": "{what}{count}", "demoBrand": "Cindral"})"); },
       "demoTitle is empty"},
      {"key defined in two areas", [](Files& f) { f["keys/other.json"] = R"({"demoTitle": {}})"; },
       "demoTitle is already defined in area demo"},
      {"unknown language folder", [](Files& f) { f["strings/nl/demo.json"] = "{}"; }, "not one of the twelve languages"},
      {"texts without a registry", [](Files& f) { f["strings/en/ghost.json"] = "{}"; }, "no registry for this area"},
  };
  for (const FaultCase& c : cases) {
    // A new folder for each case, since writeFiles deletes nothing: in a shared one, a file
    // written by an earlier case would still be there after f.remove.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Files files = goodFixture();
    c.mutate(files);
    ASSERT_TRUE(writeFiles(dir.path(), files));
    // Runs the same function as the test of the shipped files, so what is proved here about its
    // reports holds there too.
    const QStringList problems = checkTextData(dir.path());
    if (!c.expected) {
      EXPECT_TRUE(problems.isEmpty()) << c.name << ": " << problems.join('\n').toStdString();
    } else {
      // One line containing the fragment is enough; further problems in the same run do not fail
      // the case. The valid cases above are stricter and allow no line at all.
      EXPECT_FALSE(problems.filter(QString::fromUtf8(c.expected)).isEmpty())
          << c.name << ": got\n" << problems.join('\n').toStdString();
    }
  }
}

TEST(TextData, PlaceholderParsing) {
  struct Case {
    const char* text;
    bool ok;
    QStringList names;
  };
  // "{{}}" is two doubled braces and so holds no name, while "{ count}" fails on its blank and
  // "{1}" on its leading digit, as a name must start with a letter or underscore.
  const std::vector<Case> cases = {
      {"Pending {count}", true, {"count"}},
      {"{count} en attente", true, {"count"}},
      {"{{literal}} and {a}{b}", true, {"a", "b"}},
      {"{{}}", true, {}},
      {"{", false, {}},
      {"a } b", false, {}},
      {"{ count}", false, {}},
      {"{1}", false, {}},
  };
  for (const Case& c : cases) {
    // Starts as false, so a good text passes only if the parser sets it to true.
    bool ok = false;
    const QStringList names = placeholdersOf(QString::fromUtf8(c.text), &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    // For a malformed text the list holds whatever came before the fault, so only the flag is
    // compared.
    if (c.ok) {
      EXPECT_EQ(names, c.names) << c.text;
    }
  }
}

}  // namespace
}  // namespace cindral::l10n_test
