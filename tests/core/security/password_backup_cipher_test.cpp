/*
 * Tests the password-protected backup format through encrypt, decrypt and looksEncrypted. A file
 * is a 10-byte prefix, a 16-byte salt at offset 10, a 12-byte nonce at 26, then the ciphertext
 * with its 16-byte tag, which makes 54 bytes of overhead. A stored reference file fixes this
 * layout, and the other tests change, cut or re-create such files and compare the exact error
 * text. Since encrypt and decrypt return tasks, waitTask is what yields their result or raises
 * their exception.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/security/password_backup_cipher.h"

namespace cindral {
namespace {

using testing::waitTask;

const QString kPassword = QStringLiteral("correct horse 电池");

// CINDRAL_TEST_DATA must name the test data directory. If the file cannot be opened the result is
// empty, which the size assertion in the first test turns into a failure.
QByteArray referenceFile() {
  QFile f(qEnvironmentVariable("CINDRAL_TEST_DATA") + QStringLiteral("/security/backup_reference.bin"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}
const QByteArray kReferencePlaintext = QStringLiteral(R"({"format":"cindral-export","note":"备份 ✓"})").toUtf8();

// Only BackupCipherException is turned into text; other exceptions escape and fail the test. A
// call that succeeds yields a marker that matches none of the expected messages.
QString messageOf(auto&& call) {
  try {
    call();
  } catch (const BackupCipherException& e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

TEST(PasswordBackupCipherTest, ReadsAndWritesTheFileOfAnIndependentImplementation) {
  const QByteArray file = referenceFile();
  ASSERT_EQ(file.size(), 54 + kReferencePlaintext.size());
  EXPECT_TRUE(PasswordBackupCipher::looksEncrypted(file));
  EXPECT_EQ(waitTask(PasswordBackupCipher().decrypt(file, kPassword)), kReferencePlaintext);

  // The same salt and nonce give the reference bytes exactly.
  EXPECT_EQ(backup_cipher_detail::sealWith(kReferencePlaintext, kPassword.toUtf8(), file.mid(10, 16), file.mid(26, 12)),
            file);
}

TEST(PasswordBackupCipherTest, RoundTripWithFreshSaltAndNonce) {
  const PasswordBackupCipher cipher;
  // The explicit length is needed because the data contains a zero byte: 23 text bytes plus 3
  // binary ones make 26.
  const QByteArray data("portable database image\x00\x01\xff", 26);
  const QByteArray a = waitTask(cipher.encrypt(data, QStringLiteral("12345678")));
  const QByteArray b = waitTask(cipher.encrypt(data, QStringLiteral("12345678")));
  EXPECT_EQ(a.size(), 54 + data.size());
  EXPECT_TRUE(a.startsWith("VAVORORIZ1"));
  // These 28 bytes are the salt and nonce together, which must differ even for the same data and
  // password.
  EXPECT_NE(a.mid(10, 28), b.mid(10, 28));
  EXPECT_EQ(waitTask(cipher.decrypt(a, QStringLiteral("12345678"))), data);
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(a, QStringLiteral("12345679"))); }),
            QStringLiteral("密码错误或备份已损坏。"));
}

TEST(PasswordBackupCipherTest, AnyChangedByteFailsInTheRightOrder) {
  const PasswordBackupCipher cipher;
  const QByteArray file = referenceFile();
  struct Case {
    int offset;
    QString message;
  };
  const QString auth = QStringLiteral("密码错误或备份已损坏。");
  // Offset 9 is the last prefix byte, so it fails as an unknown file before any decryption.
  // Offsets 10 and 25 are the ends of the salt, 26 and 37 those of the nonce, and 38 is the first
  // byte after it; from the salt on, damage gives the same message as a wrong password.
  for (const Case& c : {Case{9, QStringLiteral("不是 Cindral 加密备份文件。")}, Case{10, auth}, Case{25, auth},
                        Case{26, auth}, Case{37, auth}, Case{38, auth}, Case{static_cast<int>(file.size()) - 17, auth},
                        Case{static_cast<int>(file.size()) - 1, auth}}) {
    QByteArray changed = file;
    changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x01);
    EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(changed, kPassword)); }), c.message) << c.offset;
  }
  // 54 bytes would mean an empty plaintext, which encrypt never produces, so the shortest complete
  // file has 55.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(file.left(54), kPassword)); }),
            QStringLiteral("加密备份文件不完整。"));
  // The prefix is checked before the length: nine bytes are reported as a foreign file, not as an
  // incomplete one.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt("VAVORORIZ", kPassword)); }),
            QStringLiteral("不是 Cindral 加密备份文件。"));
  EXPECT_FALSE(PasswordBackupCipher::looksEncrypted("VAVORORIZ"));
  // Any password is tried on the way in, even one encrypt would refuse.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(file, QStringLiteral("1234567"))); }), auth);
}

TEST(PasswordBackupCipherTest, PasswordRulesAndEmptyPlaintext) {
  const PasswordBackupCipher cipher;
  EXPECT_EQ(messageOf([&] { waitTask(cipher.encrypt("x", QStringLiteral("1234567"))); }),
            QStringLiteral("备份密码至少需要 8 个字符。"));
  // Eight UTF-16 units although four characters (surrogate pairs).
  EXPECT_EQ(waitTask(cipher.encrypt("x", QStringLiteral("😀😀😀😀"))).size(), 55);
  // The upper limit counts UTF-8 bytes, unlike the minimum, which counts UTF-16 units: 4096 ASCII
  // letters pass and 4097 do not.
  EXPECT_EQ(waitTask(cipher.encrypt("x", QString(4096, QLatin1Char('a')))).size(), 55);
  EXPECT_EQ(messageOf([&] { waitTask(cipher.encrypt("x", QString(4097, QLatin1Char('a')))); }),
            QStringLiteral("备份密码过长。"));
  // 2000 three-byte characters: 6000 UTF-8 bytes.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.encrypt("x", QString(2000, QChar(0x4e2d)))); }),
            QStringLiteral("备份密码过长。"));
  // The length rule comes first, even for empty plaintext.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.encrypt({}, QStringLiteral("short"))); }),
            QStringLiteral("备份密码至少需要 8 个字符。"));
  // With an acceptable password, the empty plaintext itself is what gets refused.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.encrypt({}, QStringLiteral("12345678"))); }),
            QStringLiteral("没有可加密的备份内容。"));
}

}  // namespace
}  // namespace cindral
