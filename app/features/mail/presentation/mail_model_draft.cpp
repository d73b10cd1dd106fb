/*
 * Converts a mail template to the editor's draft and back. The draft holds keywords and senders as
 * one line of text each; from() joins them and buildMailModel() splits them again. Pasted JSON
 * takes the same way in through from().
 */
#include "features/mail/presentation/mail_model_draft.h"

#include "features/mail/domain/mail_regex.h"
#include "features/mail/presentation/mail_booking_logic.h"

namespace cindral::mail {

namespace {

// " eur " becomes "EUR"; blank text becomes "USD".
QString currencyOrUsd(const QString& text) {
  const QString code = text.trimmed().toUpper();
  return code.isEmpty() ? QStringLiteral("USD") : code;
}

}  // namespace

MailModelDraft MailModelDraft::from(const MailModel& model) {
  MailModelDraft d;
  d.id = model.id;
  d.name = model.name;
  d.keywords = model.keywords.join(QStringLiteral(", "));
  d.senders = model.senderPatterns.join(QStringLiteral(", "));
  d.currency = currencyOrUsd(model.defaultCurrency);
  d.fields = model.fields;
  d.actionMap = model.actionMap;
  d.accountMap = model.accountMap;
  return d;
}

MailModel buildMailModel(const MailModelDraft& draft, const QString& defaultName) {
  MailModel m;
  m.id = draft.id;
  const QString name = draft.name.trimmed();
  m.name = name.isEmpty() ? defaultName : name;
  m.keywords = splitListField(draft.keywords);
  m.senderPatterns = splitListField(draft.senders);
  m.defaultCurrency = currencyOrUsd(draft.currency);
  // The draft does not carry these three, so a built model gets these values whatever it was
  // loaded from.
  m.timezone = std::nullopt;
  m.fallbackToEmailTime = true;
  m.isSystem = false;
  m.fields = draft.fields;
  m.actionMap = draft.actionMap;
  m.accountMap = draft.accountMap;
  return m;
}

// Returns the pattern itself so the caller can show it; none when no pattern is reported bad.
std::optional<QString> firstInvalidMailPattern(const MailModelDraft& draft) {
  for (const auto& [key, rule] : draft.fields) {
    for (const QString& pattern : rule.patterns) {
      if (mailRegexError(pattern)) return pattern;
    }
  }
  return std::nullopt;
}

bool applyMailModelJson(MailModelDraft& draft, const QString& text) {
  const auto decoded = MailModel::tryDecode(text);
  if (!decoded) return false;
  // The id survives the import, so the JSON replaces the content of the template being edited, not
  // its identity.
  const QString id = draft.id;
  draft = MailModelDraft::from(*decoded);
  draft.id = id;
  return true;
}

}  // namespace cindral::mail
