#pragma once
// The booking of one parsed trade: find or create its asset, write one
// activity per (mail, trade position), then mark the mail read with the
// activity's id. The review page shows what the outcome says.

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/mail/domain/mail_parser_engine.h"

namespace cindral::activities {
class ActivityRepository;
}
namespace cindral::assets {
class AssetRepository;
}

namespace cindral {
class MailApi;
}

namespace cindral::mail {

// The form's values as it submits them.
struct MailBookingValues {
  std::string accountId;
  ActivityType type = ActivityType::buy;
  std::optional<std::string> assetId;
  QDateTime date;
  std::string currency;  // the account's, upper case
  std::optional<Decimal> quantity;
  std::optional<Decimal> price;
  std::optional<Decimal> amount;
  std::optional<Decimal> fee;
  std::optional<Decimal> tax;           // none without the advanced fields
  std::optional<std::string> status;    // none without the advanced fields
  QString notes;
};

struct MailSaveOutcome {
  enum class Kind {
    rejected,  // nothing started; the message says why
    booked,    // close the page; a non-empty message is a mark-read failure
    failed,    // stay open for another attempt
    abandoned  // the page went away meanwhile
  };
  Kind kind = Kind::rejected;
  QString message;
  std::string activityId;
  // Set when an asset was found or created, so asset lists reload.
  std::optional<std::string> resolvedAssetId;
};

class MailReviewSaver {
 public:
  // Throws MailApiException for a server refusal.
  using MarkRead = std::function<QCoro::Task<void>(QString mailId, QString activityId)>;
  // The exchange of a (currency, symbol) pair, when one can be told; by
  // default the CSV import's rule.
  using InferExchangeMic = std::function<std::optional<std::string>(const std::string& currency, const std::string& symbol)>;
  // Whether the page is still shown.
  using Alive = std::function<bool()>;

  MailReviewSaver(std::shared_ptr<const activities::ActivityRepository> activities,
                  std::shared_ptr<const assets::AssetRepository> assets, MarkRead markRead,
                  InferExchangeMic inferExchangeMic = {});

  // `mailId` none: pasted text (no key, no mark-read).
  QCoro::Task<MailSaveOutcome> save(std::optional<QString> mailId, ParsedTrade trade, int tradeIndex,
                                    MailBookingValues values, Alive alive = {}) const;

  static std::string idempotencyKey(const QString& mailId, int tradeIndex);
  // Mark-read through the mailbox server.
  static MarkRead markReadThrough(std::shared_ptr<MailApi> api);

 private:
  std::shared_ptr<const activities::ActivityRepository> activities_;
  std::shared_ptr<const assets::AssetRepository> assets_;
  MarkRead markRead_;
  InferExchangeMic inferExchangeMic_;
};

}  // namespace cindral::mail
