#include "features/mail/data/mail_records.h"

#include "features/mail/data/mail_json.h"

namespace cindral {

using namespace mail_json;

MailRetention MailRetention::fromJson(const Json& json) {
  MailRetention r;
  r.readLimit = integer(member(json, "readLimit"), 50);
  r.unreadLimit = integer(member(json, "unreadLimit"), 300);
  r.maxStorageBytes = integer(member(json, "maxStorageBytes"), 20971520);
  r.unreadCount = integer(member(json, "unreadCount"), 0);
  r.readCount = integer(member(json, "readCount"), 0);
  r.storageBytes = integer(member(json, "storageBytes"), 0);
  r.trimmedReadTotal = integer(member(json, "trimmedReadTotal"), 0);
  r.trimmedUnreadTotal = integer(member(json, "trimmedUnreadTotal"), 0);
  return r;
}

Json MailRetention::toJson() const {
  return Json{{"readLimit", readLimit},           {"unreadLimit", unreadLimit},
              {"maxStorageBytes", maxStorageBytes}, {"unreadCount", unreadCount},
              {"readCount", readCount},           {"storageBytes", storageBytes},
              {"trimmedReadTotal", trimmedReadTotal}, {"trimmedUnreadTotal", trimmedUnreadTotal}};
}

MailboxInfo MailboxInfo::fromJson(const Json& json) {
  MailboxInfo m;
  m.id = string(member(json, "id"), {});
  m.address = string(member(json, "address"), {});
  m.status = string(member(json, "status"), QStringLiteral("disabled"));
  m.createdAt = date(member(json, "createdAt"));
  m.unreadCount = integer(member(json, "unreadCount"), 0);
  m.readCount = integer(member(json, "readCount"), 0);
  m.storageBytes = integer(member(json, "storageBytes"), 0);
  m.retention = MailRetention::fromJson(asMap(member(json, "retention")));
  return m;
}

Json MailboxInfo::toJson() const {
  Json j = Json::object();
  j["id"] = id.toStdString();
  j["address"] = address.toStdString();
  j["status"] = status.toStdString();
  j["createdAt"] = isoLocalOrNull(createdAt);
  j["unreadCount"] = unreadCount;
  j["readCount"] = readCount;
  j["storageBytes"] = storageBytes;
  j["retention"] = retention.toJson();
  return j;
}

QString MailItem::displayFrom() const {
  if (fromName && !fromName->trimmed().isEmpty()) return *fromName;
  return from;
}

MailItem MailItem::fromJson(const Json& json) {
  MailItem m;
  m.id = string(member(json, "id"), {});
  m.from = string(member(json, "from"), {});
  m.fromName = optionalString(member(json, "fromName"));
  m.subject = optionalString(member(json, "subject"));
  m.receivedAt = date(member(json, "receivedAt")).value_or(QDateTime::fromMSecsSinceEpoch(0).toLocalTime());
  m.size = integer(member(json, "size"), 0);
  m.readAt = date(member(json, "readAt"));
  m.rawState = string(member(json, "rawState"), QStringLiteral("pending"));
  const Json* stored = member(json, "rawStored");
  m.rawStored = stored && stored->is_boolean() && stored->get<bool>();
  m.activityId = optionalString(member(json, "activityId"));
  return m;
}

MailDetail MailDetail::fromJson(const Json& json) {
  MailDetail d;
  static_cast<MailItem&>(d) = MailItem::fromJson(json);
  d.sentAt = date(member(json, "sentAt")).value_or(d.receivedAt);
  return d;
}

MailPage MailPage::fromJson(const Json& json) {
  MailPage p;
  if (const Json* items = member(json, "items"); items && items->is_array()) {
    for (const Json& item : *items) {
      if (item.is_object()) p.items.append(MailItem::fromJson(item));
    }
  }
  p.nextCursor = optionalString(member(json, "nextCursor"));
  const Json* more = member(json, "hasMore");
  p.hasMore = more && more->is_boolean() && more->get<bool>();
  return p;
}

MailReadResult MailReadResult::fromJson(const Json& json) {
  MailReadResult r;
  r.updated = integer(member(json, "updated"), 0);
  r.unreadCount = integer(member(json, "unreadCount"), 0);
  r.readCount = integer(member(json, "readCount"), 0);
  r.trimmedReadCount = integer(member(json, "trimmedReadCount"), 0);
  return r;
}

}  // namespace cindral
