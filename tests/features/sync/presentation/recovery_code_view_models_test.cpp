/*
 * Tests showing a recovery phrase and importing one. The first page loads the phrase on request,
 * can hide it and copies it with markers that ask clipboard tools not to keep it. The import page
 * works out the phrase's fingerprint, compares it with the one registered on the server and stores
 * the phrase only if they match. That order matters: a malformed phrase must fail before the
 * server is asked, and a closed page must not store anything.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>

#include "features/sync/data/gateway/sync_gateway.h"
#include "features/sync/data/pairing/bip39.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "features/sync/domain/crypto/sync_key_store.h"
#include "features/sync/presentation/recovery_code_view_models.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "core/providers/completer.h"

namespace cindral::sync {
namespace {

using compute::Completer;

// 32 bytes give a phrase of 24 words: 256 key bits and 8 checksum bits, at 11 bits a word.
QByteArray keyBytes(char fill) { return QByteArray(32, fill); }

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
};

TEST_F(RecoveryTest, PhraseLoadsOnRequestOnceAndCopiesInTheClearWithSecretMarkers) {
  std::vector<Completer<QString>> loads;
  std::unique_ptr<QMimeData> copied;
  RecoveryCodePageViewModel::Services services;
  services.recoveryPhrase = [&] {
    loads.emplace_back();
    return loads.back().future();
  };
  // The callback takes ownership of the raw pointer; the unique_ptr frees it at the end or when
  // another copy replaces it.
  services.setClipboard = [&](QMimeData* data) { copied.reset(data); };
  RecoveryCodePageViewModel vm(services);
  QSignalSpy messages(&vm, &RecoveryCodePageViewModel::message);
  // Creating the page must not fetch the phrase; only loadPhrase does.
  EXPECT_TRUE(loads.empty());
  vm.copy();  // nothing loaded
  EXPECT_FALSE(copied);

  vm.loadPhrase();
  vm.loadPhrase();
  ASSERT_EQ(loads.size(), 1u);
  const QString phrase = *bip39::encode(keyBytes('\x11'));
  loads[0].complete(phrase);
  EXPECT_TRUE(vm.revealed());
  EXPECT_EQ(vm.shownText(), phrase);
  vm.toggleRevealed();
  EXPECT_FALSE(vm.revealed());
  // The hidden text keeps 24 parts, so the layout can stay the same while the words are replaced.
  EXPECT_EQ(vm.shownText().split(' ').size(), 24);
  EXPECT_FALSE(vm.shownText().contains(phrase.split(' ').first()));

  vm.copy();
  ASSERT_TRUE(copied);
  // The page is hidden at this point, yet the copy holds the real phrase and not the mask.
  EXPECT_EQ(copied->text(), phrase);
  // KDE's clipboard manager reads this hint to recognise a password.
  EXPECT_EQ(copied->data("x-kde-passwordManagerHint"), "secret");
  // Windows reads this format as a 32-bit number, and four zero bytes mean no: keep it out of the
  // clipboard history. The cloud clipboard format below works the same way.
  EXPECT_EQ(copied->data("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""),
            QByteArray(4, '\0'));
  EXPECT_EQ(copied->data("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), QByteArray(4, '\0'));
  // Here the presence of the format is what counts, so its content is not checked.
  EXPECT_TRUE(copied->hasFormat("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""));
  EXPECT_EQ(messages.takeLast()[0].toString(), "Copy");
}

TEST_F(RecoveryTest, FailedLoadLeavesNoPhrase) {
  Completer<QString> load;
  RecoveryCodePageViewModel::Services services;
  services.recoveryPhrase = [&] { return load.future(); };
  RecoveryCodePageViewModel vm(services);
  QSignalSpy messages(&vm, &RecoveryCodePageViewModel::message);
  vm.loadPhrase();
  load.fail(std::make_exception_ptr(SyncPairingException("Key store unavailable.")));
  EXPECT_FALSE(vm.loaded());
  // Loading must end on failure too, or the guard against a second load would block a retry.
  EXPECT_FALSE(vm.loading());
  EXPECT_EQ(messages.takeLast()[0].toString(), "Pairing failed: Key store unavailable.");
}

// The import page over the real phrase checks; the server and the key store are fakes.
struct ImportFixture {
  // The collaborators can be null because the fixture calls only the fingerprint method, which
  // works on the phrase.
  SyncPairingService phrases{nullptr, nullptr, nullptr};
  std::optional<std::string> registered;
  std::exception_ptr serverFailure;
  std::vector<QString> stored;
  int serverCalls = 0;

  RecoveryCodeImportViewModel::Services services() {
    RecoveryCodeImportViewModel::Services s;
    s.fingerprint = [this](QString phrase) { return phrases.recoveryPhraseFingerprint(phrase); };
    s.registeredFingerprint = [this]() -> QCoro::Task<std::optional<std::string>> {
      // Counted before the failure is thrown, so an offline attempt counts as a call.
      ++serverCalls;
      // Thrown inside the coroutine, so it surfaces where the page awaits the result.
      if (serverFailure) std::rethrow_exception(serverFailure);
      co_return registered;
    };
    s.importPhrase = [this](QString phrase) -> QCoro::Task<void> {
      stored.push_back(phrase);
      co_return;
    };
    return s;
  }
};

TEST_F(RecoveryTest, ImportChecksThePhraseAndTheWorkspaceFingerprint) {
  const QByteArray key = keyBytes('\x22');
  const QString phrase = *bip39::encode(key);
  const QString fingerprint = syncKeyFingerprintOf(key);
  QString messy = phrase.toUpper();
  // Each single space becomes a mix of spaces, a tab and a newline, so the import has to split on
  // any run of whitespace as well as ignore case.
  messy.replace(' ', QStringLiteral(" \t\n  "));
  messy = QStringLiteral("  ") + messy + QStringLiteral("\n");
  QStringList words = phrase.split(' ');
  // Both words are in the word list, so the phrase fails on its checksum and not on an unknown
  // word. The choice between them makes sure the last word really changes.
  words.last() = words.last() == "abandon" ? "ability" : "abandon";  // a wrong checksum word
  // 16 bytes give a valid phrase of 12 words, so only its length is wrong and it gets a message of
  // its own.
  const QString twelve = *bip39::encode(QByteArray(16, '\x33'));

  struct Case {
    const char* name;
    QString text;
    std::optional<std::string> registered;
    std::exception_ptr serverFailure;
    QString message;
    bool stores;
  };
  const std::exception_ptr offline = std::make_exception_ptr(SyncGatewayException("network", "Network unreachable"));
  // Just the first row stores anything. A missing and an empty fingerprint get the same answer, as
  // there is nothing to compare with in either case.
  const Case cases[] = {
      {"messy spacing and case", messy, fingerprint.toStdString(), nullptr, "Recovery code accepted.", true},
      {"wrong checksum", words.join(' '), fingerprint.toStdString(), nullptr,
       "Pairing failed: The recovery phrase is invalid.", false},
      {"twelve words", twelve, fingerprint.toStdString(), nullptr,
       "Pairing failed: The recovery phrase must contain 24 words.", false},
      {"no fingerprint", phrase, std::nullopt, nullptr,
       "This workspace has no registered sync key. Pair with an existing device instead.", false},
      {"empty fingerprint", phrase, std::string(), nullptr,
       "This workspace has no registered sync key. Pair with an existing device instead.", false},
      {"other key", phrase, syncKeyFingerprintOf(keyBytes('\x44')).toStdString(), nullptr,
       "This recovery code does not match this workspace's sync key.", false},
      {"offline", phrase, fingerprint.toStdString(), offline, "Pairing failed: Network unreachable", false},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case, so phrases stored by one row cannot count for the next.
    ImportFixture fixture;
    fixture.registered = c.registered;
    fixture.serverFailure = c.serverFailure;
    RecoveryCodeImportViewModel vm(fixture.services());
    QSignalSpy messages(&vm, &RecoveryCodeImportViewModel::message);
    QSignalSpy done(&vm, &RecoveryCodeImportViewModel::done);
    vm.setText(c.text);
    vm.importPhrase();
    // Must stop the test here, since last() on an empty spy is not allowed.
    ASSERT_FALSE(messages.isEmpty()) << c.name;
    EXPECT_EQ(messages.last()[0].toString(), c.message) << c.name;
    EXPECT_EQ(fixture.stored.size(), c.stores ? 1u : 0u) << c.name;
    // The done signal goes with storing: once on success, not at all otherwise.
    EXPECT_EQ(done.size(), c.stores ? 1 : 0) << c.name;
    EXPECT_FALSE(vm.importing()) << c.name;
    EXPECT_EQ(vm.text(), c.text) << c.name;  // the typed text stays
  }
  // An invalid phrase fails before asking the server.
  ImportFixture fixture;
  RecoveryCodeImportViewModel vm(fixture.services());
  vm.setText(QStringLiteral("not a phrase"));
  vm.importPhrase();
  EXPECT_EQ(fixture.serverCalls, 0);
}

TEST_F(RecoveryTest, ImportIsSingleFlightAndClosingMidWaitStoresNothing) {
  Completer<std::optional<std::string>> server;
  int serverCalls = 0;
  std::vector<QString> stored;
  RecoveryCodeImportViewModel::Services s;
  // Equal to the "fp" the server sends later, so the import would go through if the page were
  // still open. The empty store then shows that closing stopped it.
  s.fingerprint = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("fp"); };
  s.registeredFingerprint = [&] {
    ++serverCalls;
    return server.future();
  };
  s.importPhrase = [&](QString p) -> QCoro::Task<void> {
    stored.push_back(p);
    co_return;
  };
  auto vm = std::make_unique<RecoveryCodeImportViewModel>(s);
  vm->importPhrase();
  // Ignored, as the first import is still waiting for the server.
  vm->importPhrase();
  EXPECT_EQ(serverCalls, 1);
  vm.reset();
  server.complete(std::string("fp"));
  EXPECT_TRUE(stored.empty());
}

}  // namespace
}  // namespace cindral::sync
