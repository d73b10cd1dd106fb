#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

#include "core/logging/log_pipeline.h"
#include "core/logging/log_settings.h"
#include "features/settings/developer/application/factory_reset_service.h"
#include "support/wait_task.h"

namespace cindral::developer {
namespace {

using cindral::testing::waitTask;

// Records every step; a named step can be made to fail.
class SpySteps final : public FactoryResetSteps {
 public:
  QStringList calls;
  // Compared with the whole recorded text, so a step with an argument needs it too, as in
  // "invalidateSession:factory_reset". Left empty, it matches no step.
  QString failAt;
  bool flag = false;
  bool fileEncrypted = false;
  bool decryptWorks = true;
  std::vector<QString> backups;
  std::optional<LogSettings> logSettings;

  void prepare() override { record("prepare"); }
  // resetLog filters on the part of this name after the dot, so the two have to stay in step.
  AppLogger logger() override { return AppLogger::named(QStringLiteral("Cindral.工厂重置")); }
  QCoro::Task<void> switchSyncOff() override { co_return record("syncOff"); }
  QCoro::Task<bool> encryptionFlagSet() override { co_return flag; }
  bool databaseFileEncrypted() override { return fileEncrypted; }
  QCoro::Task<void> decryptDatabase() override {
    record("decrypt");
    // With decryptWorks false the call is still recorded and returns normally, but the file goes
    // on reporting itself encrypted: a decryption that fails silently.
    if (decryptWorks) fileEncrypted = false;
    co_return;
  }
  std::vector<QString> localBackups() override { return backups; }
  void deleteLocalBackup(const QString& path) override { record("deleteBackup:" + path); }
  QCoro::Task<void> clearLocalData() override { co_return record("clearTables"); }
  QCoro::Task<void> resetPreferences() override { co_return record("resetPreferences"); }
  QCoro::Task<void> wipeSecureStorage() override { co_return record("wipeSecureStorage"); }
  QCoro::Task<void> invalidateSession(QString reason) override { co_return record("invalidateSession:" + reason); }
  void applyLogSettings(const LogSettings& settings) override {
    record("logSettings");
    logSettings = settings;
  }
  void invalidate(std::string_view provider) override {
    record(QString::fromLatin1(provider.data(), static_cast<qsizetype>(provider.size())));
  }

 private:
  void record(const QString& step) {
    // Recorded before the throw, so a failing step is the last entry in calls.
    calls << step;
    if (step == failAt) throw std::runtime_error(("failed at " + step).toStdString());
  }
};

QStringList invalidations() {
  QStringList out;
  // Built from the service's own constant, so the expected order follows any change to that list.
  for (std::string_view p : kFactoryResetInvalidations) out << QString::fromLatin1(p.data(), p.size());
  return out;
}

QStringList resetLog(LogPipeline& pipeline) {
  QStringList out;
  for (const HistoryEntry& e : pipeline.history()->entries()) {
    // Other loggers write to the same history; the key keeps their lines out of the comparison.
    if (e.key == QStringLiteral("工厂重置")) out << e.message;
  }
  return out;
}

class FactoryResetSpyTest : public ::testing::Test {
 protected:
  void SetUp() override { pipeline = LogPipeline::initialize(std::nullopt, LogSettings::defaults()); }
  void TearDown() override { pipeline->dispose(); }
  QString errorOf(FactoryResetService& service) {
    try {
      waitTask(service.reset());
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    // An empty string means the reset finished without throwing.
    return {};
  }
  std::shared_ptr<LogPipeline> pipeline;
  std::shared_ptr<SpySteps> steps = std::make_shared<SpySteps>();
};

TEST_F(FactoryResetSpyTest, RunsEveryStepInOrder) {
  steps->flag = true;
  steps->fileEncrypted = true;
  steps->backups = {QStringLiteral("a.sqlite.pre-restore-1"), QStringLiteral("a.sqlite.pre-migration-2")};
  FactoryResetService service(steps);
  waitTask(service.reset());
  // The tables are emptied while the file is still encrypted.
  QStringList expected{"prepare",
                       "syncOff",
                       "clearTables",
                       "decrypt",
                       "deleteBackup:a.sqlite.pre-restore-1",
                       "deleteBackup:a.sqlite.pre-migration-2",
                       "resetPreferences",
                       "wipeSecureStorage",
                       "invalidateSession:factory_reset",
                       "logSettings"};
  expected << invalidations();
  EXPECT_EQ(steps->calls, expected);
  ASSERT_TRUE(steps->logSettings);
  // The settings handed over must be the defaults as a whole; the three checks after this pin the
  // actual numbers, so a changed default shows up here as well.
  EXPECT_EQ(*steps->logSettings, LogSettings::defaults());
  EXPECT_EQ(steps->logSettings->maxFileSizeMb, 2);
  EXPECT_EQ(steps->logSettings->retainedFileCount, 5);
  EXPECT_EQ(steps->logSettings->verbosity, LogVerbosity::warning);
  EXPECT_EQ(resetLog(*pipeline), (QStringList{"开始恢复出厂设置", "本地数据已恢复出厂设置"}));
}

TEST_F(FactoryResetSpyTest, DecryptsWhenEitherTheFlagOrTheFileSaysSo) {
  struct Case {
    bool flag;
    bool file;
    bool decrypts;
  };
  // All four combinations: decryption is skipped only when both the flag and the file say plain. A
  // set flag on a plain file still decrypts.
  for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
    // A new spy for each case, because calls only grows and an earlier "decrypt" would satisfy a
    // later case.
    auto spy = std::make_shared<SpySteps>();
    spy->flag = c.flag;
    spy->fileEncrypted = c.file;
    FactoryResetService service(spy);
    waitTask(service.reset());
    EXPECT_EQ(spy->calls.contains(QStringLiteral("decrypt")), c.decrypts) << c.flag << c.file;
    EXPECT_TRUE(spy->calls.contains(QStringLiteral("wipeSecureStorage")));
  }
}

TEST_F(FactoryResetSpyTest, AFileStillEncryptedKeepsTheSecrets) {
  steps->fileEncrypted = true;
  steps->decryptWorks = false;
  FactoryResetService service(steps);
  // The spy throws nothing here, as failAt is empty, so the error has to come from the service
  // finding the file still encrypted.
  EXPECT_FALSE(errorOf(service).isEmpty());
  // The list stops before the backups, the preferences and wipeSecureStorage, so the stored
  // secrets outlive a file that may still need them.
  EXPECT_EQ(steps->calls, (QStringList{"prepare", "syncOff", "clearTables", "decrypt"}));
  EXPECT_EQ(resetLog(*pipeline).size(), 2);  // the opening line and the error, no closing line
  EXPECT_FALSE(resetLog(*pipeline).contains(QStringLiteral("本地数据已恢复出厂设置")));
}

TEST_F(FactoryResetSpyTest, TheFirstFailingStepEndsTheReset) {
  for (const char* step : {"syncOff", "clearTables", "resetPreferences", "wipeSecureStorage"}) {
    auto spy = std::make_shared<SpySteps>();
    spy->failAt = QString::fromLatin1(step);
    FactoryResetService service(spy);
    // For "syncOff" the text is "failed at syncOff": the step's own exception arrives with its
    // message unchanged.
    EXPECT_EQ(errorOf(service), QStringLiteral("failed at ") + step);
    EXPECT_EQ(spy->calls.last(), QString::fromLatin1(step));
    EXPECT_FALSE(spy->calls.contains(QStringLiteral("sessionControllerProvider"))) << step;
  }
}

}  // namespace
}  // namespace cindral::developer
