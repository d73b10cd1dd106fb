// The cindral-kernel command in-process: arguments, keys by file or
// variable (never on the command line) and the one timing line.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sstream>

#include "kernel_command.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::tools {
namespace {

using namespace cindral::projection::testing;

// Sixty-four hexadecimal digits, the only shape isHexKey accepts. The encrypted test creates its
// store with this key and later hands the same text over by file and by variable.
const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct Ran {
  int code;
  std::string out;
  std::string err;
};

// Keeps the two output streams apart, so a test can check that a refused run leaves the timing
// stream empty while its message goes to the error stream.
Ran command(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = runKernelCommand(args, out, err);
  return {code, out.str(), err.str()};
}

// Covers parsing and key reading alone, with no database behind them. One error string is shared
// by all the calls, and a call that returns nothing for a bad input overwrites it, so a message
// has to be checked right after the call that set it.
TEST(KernelCommand, ArgumentsAndKeys) {
  std::string error;
  EXPECT_FALSE(parseKernelCommand({}, error));
  EXPECT_EQ(error, "no database file");
  // The parser stops at --key itself, so the key after it is neither stored nor repeated in the
  // message.
  EXPECT_FALSE(parseKernelCommand({"--key", kKey, "f.sqlite"}, error));
  EXPECT_NE(error.find("never taken on the command line"), std::string::npos);
  EXPECT_FALSE(parseKernelCommand({"--as-of", "tomorrow", "f.sqlite"}, error));
  // Each key option is well formed here; the conflict is found only after the loop over the
  // arguments has ended.
  EXPECT_FALSE(parseKernelCommand({"--key-file", "k", "--key-env", "K", "f.sqlite"}, error));
  const auto ok = parseKernelCommand({"--as-of", "2024-03-05", "--verbose", "f.sqlite"}, error);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->file, "f.sqlite");
  EXPECT_TRUE(ok->verbose);

  KernelCommandOptions env;
  // This name must not exist in the environment of the test run, since a set variable would lead
  // to the digit check and another message.
  env.keyEnv = "CINDRAL_TEST_KEY_ABSENT";
  EXPECT_FALSE(readDatabaseKey(env, error));
  EXPECT_EQ(error, "the key variable is not set");
  // Three characters fail on length before a digit is looked at. The last argument makes setenv
  // replace an existing value.
  setenv("CINDRAL_TEST_KEY_SHORT", "abc", 1);
  env.keyEnv = "CINDRAL_TEST_KEY_SHORT";
  EXPECT_FALSE(readDatabaseKey(env, error));
  EXPECT_EQ(error, "the key must be 64 hexadecimal digits");
}

// The runs build on each other: the first computes in full and stores its result, the second finds
// that result for the same day, and the later ones show how a missing or wrong key is refused.
TEST(KernelCommand, RefreshesAnEncryptedFile) {
  QTemporaryDir dir;
  {
    // The block ends the store's life before the command opens the same file by its path. The name
    // "book" becomes book.sqlite in the directory.
    LedgerDatabase store(dir.path(), QStringLiteral("book"), QString::fromLatin1(kKey));
    store.account("A");
    store.activity("d", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
  }
  const std::string file = (dir.path() + "/book.sqlite").toStdString();
  const std::string keyFile = (dir.path() + "/key.txt").toStdString();
  {
    QFile f(QString::fromStdString(keyFile));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The newline makes the file 65 bytes long, so the key passes the length check only because
    // readDatabaseKey trims it first.
    f.write(QByteArray(kKey) + "\n");
  }
  const Ran first = command({"--key-file", keyFile, "--as-of", "2024-03-05", file});
  EXPECT_EQ(first.code, 0) << first.err;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // starts-with check.
  EXPECT_EQ(first.out.rfind("[投影耗时] full | ", 0), 0u) << first.out;
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 1);
  // The key must show up in neither stream, whatever the run logs.
  EXPECT_EQ(first.out.find(kKey), std::string::npos);
  EXPECT_EQ(first.err.find(kKey), std::string::npos);

  setenv("CINDRAL_TEST_KEY", kKey, 1);
  // The file, the key and the day are as before, so nothing is left to compute; a different day
  // here could not be expected to hit the cache.
  const Ran second = command({"--key-env", "CINDRAL_TEST_KEY", "--as-of", "2024-03-05", file});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.out.rfind("[投影耗时] cache-hit | ", 0), 0u) << second.out;

  // No key, or the wrong one: the file cannot be read, and the message says
  // why in words rather than in SQLite's code.
  const Ran keyless = command({"--as-of", "2024-03-05", file});
  // The arguments were usable, so this is code 1 from the probe of the file and not the usage code
  // 2.
  EXPECT_EQ(keyless.code, 1);
  EXPECT_EQ(keyless.err,
            "cindral-kernel: the database file does not open without a key (it is encrypted, or no database); "
            "give its key with --key-file or --key-env\n");
  // This key is well formed and passes isHexKey, so the refusal comes from opening the file and
  // not from the check of the digits.
  setenv("CINDRAL_TEST_KEY", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 1);
  const Ran wrong = command({"--key-env", "CINDRAL_TEST_KEY", file});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.err, "cindral-kernel: the key does not open the database file\n");
  EXPECT_EQ(command({(dir.path() + "/missing.sqlite").toStdString()}).code, 2);
  // The key file exists, so it gets past the existence check and is turned away by its suffix.
  EXPECT_EQ(command({keyFile}).code, 2);  // not a .sqlite file
}

// An account without activities is enough for a full run that ends with its timing line.
TEST(KernelCommand, RefreshesAPlainFile) {
  QTemporaryDir dir;
  {
    LedgerDatabase store(dir.path(), QStringLiteral("plain"), std::nullopt);
    store.account("A");
  }
  const Ran ran = command({"--as-of", "2024-03-05", (dir.path() + "/plain.sqlite").toStdString()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out.rfind("[投影耗时] full | ", 0), 0u) << ran.out;
}

// A file of a newer schema is refused before anything is written into it.
TEST(KernelCommand, RefusesAFileOfANewerSchema) {
  QTemporaryDir dir;
  {
    LedgerDatabase store(dir.path(), QStringLiteral("newer"), std::nullopt);
    store.account("A");
    store.activity("d", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    // One above the 30 the command knows. It is set last, after the fixture has written its rows.
    store.exec("PRAGMA user_version = 31");
  }
  const Ran ran = command({"--as-of", "2024-03-05", (dir.path() + "/newer.sqlite").toStdString()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(ran.out.empty()) << ran.out;
  EXPECT_EQ(ran.err,
            "cindral-kernel: the database file is of schema version 31, newer than the 30 this program knows; it is "
            "left unchanged\n");
  // Opened again to look at the stored tables: no rows there means that the refusal came before
  // the projection was written.
  LedgerDatabase reopened(dir.path(), QStringLiteral("newer"), std::nullopt);
  EXPECT_EQ(reopened.count("projection_state_records", "scope = '@cache'"), 0);
  EXPECT_EQ(reopened.count("daily_account_valuation_records"), 0);
}

TEST(KernelCommand, AnUnreadableDecimalIsNamedByTableRowAndColumn) {
  QTemporaryDir dir;
  {
    LedgerDatabase store(dir.path(), QStringLiteral("bad"), std::nullopt);
    store.account("A");
    store.activity("d1", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    // Raw SQL puts in a text that is no decimal. The refresh then throws, and because the timing
    // line is printed only after it returns, the output stays empty.
    store.exec("UPDATE activity_records SET amount = 'abc' WHERE id = 'd1'");
  }
  const Ran ran = command({"--as-of", "2024-03-05", (dir.path() + "/bad.sqlite").toStdString()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(ran.out.empty()) << ran.out;
  // The message names the row with id d1 of activity_records, its column amount, and the invalid
  // decimal text. It is searched for, not compared whole, so more text may follow.
  EXPECT_NE(ran.err.find("cindral-kernel: activity_records 中 id \"d1\" 的行，列 amount：无效的小数文本：\"abc\""),
            std::string::npos)
      << ran.err;
  LedgerDatabase reopened(dir.path(), QStringLiteral("bad"), std::nullopt);
  EXPECT_EQ(reopened.count("projection_state_records", "scope = '@cache'"), 0);
  EXPECT_EQ(reopened.count("daily_account_valuation_records"), 0);
}

// A full run reads the activities and quotes of the file straight into the
// kernel's inputs: a cell the kernel keeps, and one it drops, that does not
// read still fails the run and is named by table, row and column.
TEST(KernelCommand, AnUnreadableCellOfAFullRunIsNamed) {
  // Has to equal the id the fixture gives the quote, the asset and the day in seconds joined by
  // "@"; otherwise the UPDATE would match no row and the run would succeed.
  const std::string quoteId = "X@" + std::to_string(at(2024, 1, 5).seconds());
  struct Case {
    std::string sql;
    std::string named;
  };
  // The decimal cases stop at the column name, while the date cases also expect the text that was
  // not an integer.
  const Case cases[] = {
      {"UPDATE activity_records SET fee = '1,5' WHERE id = 'd1'", "activity_records 中 id \"d1\" 的行，列 fee："},
      {"UPDATE activity_records SET activity_date = 'noon' WHERE id = 'd1'",
       "activity_records 中 id \"d1\" 的行：activity_records.activity_date: not an integer: noon"},
      {"UPDATE activity_records SET settlement_date = 'later' WHERE id = 'd1'",
       "activity_records 中 id \"d1\" 的行：activity_records.settlement_date: not an integer: later"},
      {"UPDATE quote_records SET close = 'ten' WHERE id = '" + quoteId + "'",
       "quote_records 中 id \"" + quoteId + "\" 的行，列 close："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A fresh directory for each case keeps one damaged cell from failing the next case.
    QTemporaryDir dir;
    {
      LedgerDatabase store(dir.path(), QStringLiteral("bad"), std::nullopt);
      store.account("A");
      store.asset("X");
      store.quote("X", at(2024, 1, 4), "9");
      store.quote("X", at(2024, 1, 5), "10");
      // The readable rows of the day before stand beside the damaged ones, so the message has to
      // pick out the right id.
      store.activity("d0", "A", "deposit", at(2024, 1, 4), std::nullopt, {.amount = "100"});
      store.activity("d1", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
      store.exec(c.sql);
    }
    const Ran ran = command({"--as-of", "2024-03-05", (dir.path() + "/bad.sqlite").toStdString()});
    EXPECT_EQ(ran.code, 1);
    EXPECT_NE(ran.err.find("cindral-kernel: " + c.named), std::string::npos) << ran.err;
    LedgerDatabase reopened(dir.path(), QStringLiteral("bad"), std::nullopt);
    EXPECT_EQ(reopened.count("daily_account_valuation_records"), 0);
  }
}

}  // namespace
}  // namespace cindral::tools
