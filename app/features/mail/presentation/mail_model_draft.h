#pragma once
// The template editor's state as plain values: what it turns into a
// template, what blocks a save, and how pasted JSON is taken over.

#include <QString>

#include <optional>

#include "features/mail/domain/mail_model.h"

namespace cindral::mail {

struct MailModelDraft {
  QString id;  // empty for a new template; the store assigns one
  QString name;
  QString keywords;  // as typed
  QString senders;   // as typed
  QString currency;
  QList<QPair<QString, MailFieldRule>> fields;
  MailTextMap actionMap;
  MailTextMap accountMap;

  static MailModelDraft from(const MailModel& model);
};

// `defaultName` stands in for a blank name. No timezone, fallback to the
// mail's time on, never a system template.
MailModel buildMailModel(const MailModelDraft& draft, const QString& defaultName);
// The first invalid pattern of any field rule (shown or not), else none.
std::optional<QString> firstInvalidMailPattern(const MailModelDraft& draft);
// Takes over a pasted template, keeping the draft's own id; false when the
// text is not a template (nothing changes then).
bool applyMailModelJson(MailModelDraft& draft, const QString& text);

}  // namespace cindral::mail
