// Booking a parsed trade into a real database file: asset find-or-create,
// one activity per (mail, trade position), source fields, mark-read with the
// activity id, and what each failure leaves behind.
#include <gtest/gtest.h>

#include <stdexcept>

#include "features/assets/data/asset_repository.h"
#include "features/activities/ledger_fixture.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/presentation/mail_review_saver.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::mail {
namespace {

using ledger::testing::LedgerTest;
using ledger::testing::waitTask;

// One call of the mark-read callback, in the order made. A call that goes on to throw is recorded
// too.
struct MarkReadCall {
  QString mailId;
  QString activityId;
};

class MailReviewSaverTest : public LedgerTest {
 protected:
  // The base fixture is set up first, because the repository and account made here use its db,
  // outbox and helpers. The English strings are installed because the tests compare whole messages
  // such as "Select an asset".
  void SetUp() override {
    LedgerTest::SetUp();
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    assetRepo = std::make_shared<assets::AssetRepository>(db, std::nullopt, outbox);
    account = makeAccount("Broker", "HKD");
  }

  // Every call builds a new saver, so two saves in one test stand for two visits to the page: what
  // the second one knows can only come from the database. The callback captures this, so a saver
  // must not outlive the fixture. As a temporary it lives until waitTask has returned.
  MailReviewSaver saver() {
    return MailReviewSaver(
        activityRepo, assetRepo,
        [this](QString mailId, QString activityId) -> QCoro::Task<void> {
          // Recorded before the failure switch, so an empty list proves that mark-read was not
          // even tried.
          calls.push_back({mailId, activityId});
          // The exception type decides the outcome: a MailApiException still counts as booked,
          // with its text added to the message, while the runtime_error gives failed.
          if (markReadFailure == 1) throw MailApiException(QStringLiteral("mailbox <b>gone</b>"));
          if (markReadFailure == 2) throw std::runtime_error("socket closed");
          co_return;
        },
        [](const std::string& currency, const std::string& symbol) -> std::optional<std::string> {
          // Matches five characters exactly. The trade's " 00700 " has seven, so an asset with
          // XHKG shows that the symbol was trimmed before this lookup.
          if (currency == "HKD" && symbol.size() == 5) return std::string("XHKG");
          return std::nullopt;
        });
  }

  ParsedTrade sellTrade() {
    ParsedTrade t;
    t.type = ActivityType::sell;
    t.symbol = QStringLiteral(" 00700 ");
    t.name = QStringLiteral("Tencent Holdings");
    t.currency = QStringLiteral("HKD");
    return t;
  }
  // Shared form values, with the type as the only variation. The figures agree for a sale: 100 x
  // 350.2 = 35020, less the fee of 10, gives 35010. Tax is left unset on purpose of the null
  // check, and the padded notes must come out trimmed.
  MailBookingValues values(ActivityType type = ActivityType::sell) {
    MailBookingValues v;
    v.accountId = account.id;
    v.type = type;
    v.date = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    v.currency = "HKD";
    v.quantity = Decimal::parse("100");
    v.price = Decimal::parse("350.2");
    v.amount = Decimal::parse("35010");
    v.fee = Decimal::parse("10");
    v.notes = QStringLiteral("  Order 9  ");
    return v;
  }
  // Rows as the repository lists them. A removed activity is not among them, although its row
  // remains in the table.
  std::vector<db::ActivityRecord> all() { return waitTask(activityRepo->getAll()); }

  std::shared_ptr<assets::AssetRepository> assetRepo;
  db::AccountRecord account;
  std::vector<MarkReadCall> calls;
  // 0 lets mark-read succeed, 1 throws the mail API's exception, 2 throws any other one.
  int markReadFailure = 0;
};

// The same mail id and trade position must lead to the same activity, however often the page is
// saved.
TEST_F(MailReviewSaverTest, BooksOnceAcrossVisitsAndCreatesTheAsset) {
  const auto first = waitTask(saver().save(QStringLiteral("m/1"), sellTrade(), 1, values()));
  ASSERT_EQ(first.kind, MailSaveOutcome::Kind::booked);
  EXPECT_TRUE(first.message.isEmpty());
  ASSERT_TRUE(first.resolvedAssetId);
  const auto asset = waitTask(assetRepo->getById(*first.resolvedAssetId));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->symbol, "00700");
  EXPECT_EQ(asset->name, "Tencent Holdings");
  EXPECT_EQ(asset->quoteCurrency, "HKD");
  EXPECT_EQ(asset->exchangeMic, std::optional<std::string>("XHKG"));
  EXPECT_EQ(asset->preferredProvider, std::optional<std::string>("TENCENT"));

  // A second visit finds the booking by its key and only marks read.
  auto second = values();
  // A different amount makes an overwrite visible: the stored amount must still be 35010
  // afterwards, not 1.
  second.amount = Decimal::parse("1");
  const auto again = waitTask(saver().save(QStringLiteral("m/1"), sellTrade(), 1, second));
  ASSERT_EQ(again.kind, MailSaveOutcome::Kind::booked);
  EXPECT_EQ(again.activityId, first.activityId);

  const auto rows = all();
  ASSERT_EQ(rows.size(), 1u);
  const auto& a = rows[0];
  // The key joins the mail id and the trade position, here "m/1" and 1. Changing its format would
  // stop earlier bookings from being found again.
  EXPECT_EQ(a.idempotencyKey, std::optional<std::string>("mail:m/1:1"));
  EXPECT_EQ(a.sourceSystem, std::optional<std::string>("email"));
  EXPECT_EQ(a.sourceRecordId, std::optional<std::string>("m/1"));
  EXPECT_EQ(a.assetId, first.resolvedAssetId);
  // These raw queries have no WHERE clause, which works because the check above has proved there
  // is just one row.
  EXPECT_EQ(text("SELECT is_user_modified FROM activity_records"), "1");
  EXPECT_EQ(text("SELECT amount FROM activity_records"), "35010");
  EXPECT_EQ(text("SELECT notes FROM activity_records"), "Order 9");
  EXPECT_EQ(text("SELECT status FROM activity_records"), "posted");
  // An unset tax is stored as NULL, which text() shows as "<null>", and not as 0.
  EXPECT_EQ(text("SELECT tax FROM activity_records"), "<null>");
  // The second visit writes no activity but does call mark-read again, with the first activity's
  // id.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].mailId, "m/1");
  EXPECT_EQ(calls[0].activityId.toStdString(), first.activityId);
  EXPECT_EQ(calls[1].activityId.toStdString(), first.activityId);
}

// Unlike a live booking, a deleted one takes over the values of the new save: amount and status
// change, while the id stays the same.
TEST_F(MailReviewSaverTest, DeletedBookingIsRestoredBeforeMarkRead) {
  const auto first = waitTask(saver().save(QStringLiteral("m2"), sellTrade(), 0, values()));
  ASSERT_EQ(first.kind, MailSaveOutcome::Kind::booked);
  waitTask(activityRepo->remove(first.activityId));
  ASSERT_TRUE(all().empty());

  auto corrected = values();
  corrected.amount = Decimal::parse("35000");
  corrected.status = "pending";
  const auto again = waitTask(saver().save(QStringLiteral("m2"), sellTrade(), 0, corrected));
  ASSERT_EQ(again.kind, MailSaveOutcome::Kind::booked);
  EXPECT_EQ(again.activityId, first.activityId);
  const auto rows = all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, first.activityId);
  // The deleted_at filter proves that the row is live again, not merely that its amount was
  // updated.
  EXPECT_EQ(text("SELECT amount FROM activity_records WHERE deleted_at IS NULL"), "35000");
  EXPECT_EQ(text("SELECT status FROM activity_records WHERE deleted_at IS NULL"), "pending");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].activityId.toStdString(), first.activityId);
}

// Without a mail id there is nothing to build a key from, so two equal saves give two activities,
// and no mail to mark read.
TEST_F(MailReviewSaverTest, ManualTextHasNoKeyAndNoMarkRead) {
  const auto a = waitTask(saver().save(std::nullopt, sellTrade(), 0, values()));
  const auto b = waitTask(saver().save(std::nullopt, sellTrade(), 0, values()));
  ASSERT_EQ(a.kind, MailSaveOutcome::Kind::booked);
  ASSERT_EQ(b.kind, MailSaveOutcome::Kind::booked);
  EXPECT_NE(a.activityId, b.activityId);
  EXPECT_TRUE(calls.empty());
  for (const auto& row : all()) {
    EXPECT_EQ(row.sourceSystem, std::optional<std::string>("email_manual"));
    EXPECT_EQ(row.sourceRecordId, std::nullopt);
    EXPECT_EQ(row.idempotencyKey, std::nullopt);
  }
  // The same symbol in the same currency is one asset.
  EXPECT_EQ(a.resolvedAssetId, b.resolvedAssetId);
}

// The booking is written before mark-read is called, so neither kind of failure takes it back. The
// mail's text goes into the message unchanged, tags included.
TEST_F(MailReviewSaverTest, MarkReadRefusalStillBooks) {
  markReadFailure = 1;
  const auto out = waitTask(saver().save(QStringLiteral("m3"), sellTrade(), 0, values()));
  EXPECT_EQ(out.kind, MailSaveOutcome::Kind::booked);
  EXPECT_EQ(out.message, "Activity saved, but marking the mail read failed: mailbox <b>gone</b>");
  EXPECT_EQ(all().size(), 1u);

  // Any other failure keeps the page open; what was written stays.
  markReadFailure = 2;
  // Same mail and position as above, so this save finds the existing booking by its key and the
  // row count stays at one.
  const auto broken = waitTask(saver().save(QStringLiteral("m3"), sellTrade(), 0, values()));
  EXPECT_EQ(broken.kind, MailSaveOutcome::Kind::failed);
  EXPECT_EQ(broken.message, "socket closed");
  EXPECT_EQ(all().size(), 1u);
}

TEST_F(MailReviewSaverTest, RejectionsAndAssetlessTypes) {
  // A symbol of blanks only counts as no symbol. Buy, sell and split all need an asset, and the
  // refusal comes before any activity is written.
  auto trade = sellTrade();
  trade.symbol = QStringLiteral("  ");
  for (ActivityType t : {ActivityType::buy, ActivityType::sell, ActivityType::split}) {
    const auto out = waitTask(saver().save(QStringLiteral("m4"), trade, 0, values(t)));
    EXPECT_EQ(out.kind, MailSaveOutcome::Kind::rejected);
    EXPECT_EQ(out.message, "Select an asset");
  }
  EXPECT_TRUE(all().empty());
  // A deposit needs no asset and creates none even with a symbol.
  const auto deposit = waitTask(saver().save(QStringLiteral("m4"), sellTrade(), 2, values(ActivityType::deposit)));
  ASSERT_EQ(deposit.kind, MailSaveOutcome::Kind::booked);
  EXPECT_FALSE(deposit.resolvedAssetId);
  ASSERT_EQ(all().size(), 1u);
  EXPECT_EQ(all()[0].assetId, std::nullopt);
}

// The last argument tells whether the page is still there. Answering false does not undo the
// booking: the row stays, mark-read is skipped and the outcome is abandoned.
TEST_F(MailReviewSaverTest, GonePageStopsBeforeMarkRead) {
  const auto out = waitTask(saver().save(QStringLiteral("m5"), sellTrade(), 0, values(), [] { return false; }));
  EXPECT_EQ(out.kind, MailSaveOutcome::Kind::abandoned);
  EXPECT_EQ(all().size(), 1u);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MailReviewSaverTest, RepositoryFailureKeepsThePageOpen) {
  // With the outbox table broken the save cannot complete. The error must come back as a failed
  // outcome with a message, not as an exception out of the task, and the mail stays unread.
  breakOutboxTable();
  const auto out = waitTask(saver().save(QStringLiteral("m6"), sellTrade(), 0, values()));
  EXPECT_EQ(out.kind, MailSaveOutcome::Kind::failed);
  EXPECT_FALSE(out.message.isEmpty());
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace cindral::mail
