/*
 * Books a reviewed trade as an activity in one coroutine: it checks the input, settles the asset,
 * looks for an earlier booking under the mail's key, writes if needed, then marks the mail read.
 * Exceptions from these steps end up in the outcome's kind and message instead of reaching the
 * caller. The key makes repeating a save for the same mail and position reuse the first activity.
 * Whether the page is still shown is asked after the booking and again after the mark-read, and
 * decides if the result is reported or abandoned.
 */
#include "features/mail/presentation/mail_review_saver.h"

#include <exception>
#include <utility>

#include "features/import/domain/csv_parser.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/mail/data/mail_api.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::mail {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// No callback counts as shown, so callers without a page get the full sequence.
bool stillShown(const MailReviewSaver::Alive& alive) { return !alive || alive(); }

// Rethrows to select by type; the mail exception comes first so that its own message is used. The
// last branch keeps the message from being empty.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MailApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("?");
  }
}

// A plain coroutine, so the frame owns the client and not a lambda's capture.
QCoro::Task<void> markReadOn(std::shared_ptr<MailApi> api, QString mailId, QString activityId) {
  co_await api->markReadSingle(std::move(mailId), std::move(activityId));
}

}  // namespace

MailReviewSaver::MailReviewSaver(std::shared_ptr<const activities::ActivityRepository> activities,
                                 std::shared_ptr<const assets::AssetRepository> assets, MarkRead markRead,
                                 InferExchangeMic inferExchangeMic)
    : activities_(std::move(activities)),
      assets_(std::move(assets)),
      markRead_(std::move(markRead)),
      inferExchangeMic_(inferExchangeMic ? std::move(inferExchangeMic)
                                         : InferExchangeMic([](const std::string& currency, const std::string& symbol) {
                                             return csvimport::inferExchangeMic(currency, symbol);
                                           })) {}

MailReviewSaver::MarkRead MailReviewSaver::markReadThrough(std::shared_ptr<MailApi> api) {
  return [api = std::move(api)](QString mailId, QString activityId) {
    return markReadOn(api, std::move(mailId), std::move(activityId));
  };
}

// Mail "m1" gives "mail:m1:0" for its first trade and "mail:m1:1" for the second. Stored
// activities carry this key, so with another format or numbering earlier bookings would no longer
// be found.
std::string MailReviewSaver::idempotencyKey(const QString& mailId, int tradeIndex) {
  return "mail:" + mailId.toStdString() + ":" + std::to_string(tradeIndex);
}

// Repositories and markRead_ are reached through this object after suspensions, so the saver must
// outlive the task. The other arguments are taken by value and live in the frame.
QCoro::Task<MailSaveOutcome> MailReviewSaver::save(std::optional<QString> mailId, ParsedTrade trade, int tradeIndex,
                                                   MailBookingValues values, Alive alive) const {
  MailSaveOutcome outcome;
  const std::string symbol = trade.symbol ? trade.symbol->trimmed().toUpper().toStdString() : std::string();
  const bool hasAsset = values.assetId && !values.assetId->empty();
  // Buys, sells and splits need an asset, either chosen or named by a symbol; other types may be
  // booked without one. The outcome starts as rejected, so setting the message is enough.
  if ((values.type == ActivityType::buy || values.type == ActivityType::sell || values.type == ActivityType::split) &&
      !hasAsset && symbol.empty()) {
    outcome.message = texts().mailSelectAssetError();
    co_return outcome;
  }

  std::exception_ptr failure;
  std::string activityId;
  try {
    // A chosen asset wins over the parsed symbol: nothing is looked up then, and resolvedAssetId
    // stays empty.
    std::optional<std::string> assetId = hasAsset ? values.assetId : std::nullopt;
    if (!assetId && supportsAsset(values.type) && !symbol.empty()) {
      assets::AssetFindOrCreateRequest request;
      request.instrumentType = InstrumentType::equity;
      const QString name = trade.name ? trade.name->trimmed() : QString();
      // The symbol stands in for a missing or blank name.
      request.name = name.isEmpty() ? symbol : name.toStdString();
      request.quoteCurrency = values.currency;
      request.quoteMode = "market";
      request.symbol = symbol;
      if (inferExchangeMic_) request.exchangeMic = inferExchangeMic_(values.currency, symbol);
      request.preferredProvider = assets::defaultQuoteProviderForCurrency(values.currency);
      const db::AssetRecord asset = co_await assets_->findOrCreate(std::move(request));
      assetId = asset.id;
      // Recorded right away, so the caller learns of the asset even if writing the activity fails
      // afterwards.
      outcome.resolvedAssetId = asset.id;
    }

    // Pasted text has no key, so the lookup is skipped and each save writes another activity.
    const std::optional<std::string> key =
        mailId ? std::optional<std::string>(idempotencyKey(*mailId, tradeIndex)) : std::nullopt;
    std::optional<db::ActivityRecord> existing;
    if (key) existing = co_await activities_->findByIdempotencyKey(*key);

    // A booking the user deleted since is restored under its id rather than
    // marking the mail read with an id that names nothing.
    if (!existing || existing->deletedAt) {
      activities::ActivitySaveRequest request;
      // Reusing the id makes the save address the deleted record; the form's current values fill
      // it.
      if (existing) request.id = existing->id;
      request.accountId = values.accountId;
      request.activityDate = db::UnixTime(values.date.toSecsSinceEpoch());
      request.amount = values.amount;
      request.currency = values.currency;
      request.type = values.type;
      request.assetId = assetId;
      request.quantity = values.quantity;
      request.unitPrice = values.price;
      request.fee = values.fee;
      request.tax = values.tax;
      request.status = values.status;
      request.notes = values.notes.trimmed().toStdString();
      request.sourceSystem = mailId ? "email" : "email_manual";
      if (mailId) request.sourceRecordId = mailId->toStdString();
      // Stored with the activity so the next attempt finds it.
      request.idempotencyKey = key;
      request.isUserModified = true;
      activityId = co_await activities_->save(std::move(request));
    } else {
      // A live booking is left as it stands; only its id is passed on to the mark-read.
      activityId = existing->id;
    }
    outcome.activityId = activityId;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!stillShown(alive)) {
      outcome.kind = MailSaveOutcome::Kind::abandoned;
      co_return outcome;
    }
    outcome.kind = MailSaveOutcome::Kind::failed;
    outcome.message = errorText(failure);
    co_return outcome;
  }

  // The activity may already be written here. The mail then stays unread, and a later save finds
  // the booking by its key and only has to mark it read.
  if (!stillShown(alive)) {
    outcome.kind = MailSaveOutcome::Kind::abandoned;
    co_return outcome;
  }
  // Set before the mark-read because the booking already stands.
  outcome.kind = MailSaveOutcome::Kind::booked;
  if (!mailId) co_return outcome;

  try {
    co_await markRead_(*mailId, QString::fromStdString(activityId));
  } catch (const MailApiException& e) {
    // A refusal by the server keeps the outcome booked and merely adds the message.
    outcome.message = texts().mailSaveReadFailed(e.message());
  } catch (...) {
    // Any other exception makes the outcome failed. Trying again is harmless to the booking, since
    // the key leads back to the same activity.
    failure = std::current_exception();
  }
  // A page that has gone takes precedence over a failure, as nobody is left to read the message.
  if (!stillShown(alive)) {
    outcome.kind = MailSaveOutcome::Kind::abandoned;
  } else if (failure) {
    outcome.kind = MailSaveOutcome::Kind::failed;
    outcome.message = errorText(failure);
  }
  co_return outcome;
}

}  // namespace cindral::mail
