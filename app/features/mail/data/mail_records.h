#pragma once
// The records of the mailbox API replies. Every record is read tolerantly:
// missing or mistyped members take their defaults, nothing throws.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace cindral {

struct MailRetention {
  qint64 readLimit = 50;
  qint64 unreadLimit = 300;
  qint64 maxStorageBytes = 20971520;
  qint64 unreadCount = 0;
  qint64 readCount = 0;
  qint64 storageBytes = 0;
  qint64 trimmedReadTotal = 0;
  qint64 trimmedUnreadTotal = 0;

  static MailRetention fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;
  bool operator==(const MailRetention&) const = default;
};

struct MailboxInfo {
  QString id;
  QString address;
  QString status = QStringLiteral("disabled");
  std::optional<QDateTime> createdAt;
  qint64 unreadCount = 0;
  qint64 readCount = 0;
  qint64 storageBytes = 0;
  MailRetention retention;

  bool isActive() const { return status == u"active"; }
  static MailboxInfo fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;
  bool operator==(const MailboxInfo&) const = default;
};

struct MailItem {
  QString id;
  QString from;
  std::optional<QString> fromName;
  std::optional<QString> subject;
  QDateTime receivedAt;
  qint64 size = 0;
  std::optional<QDateTime> readAt;
  QString rawState = QStringLiteral("pending");
  bool rawStored = false;
  std::optional<QString> activityId;

  bool isTooLarge() const { return rawState == u"too_large"; }
  // The display name when it holds more than blanks, else the address.
  QString displayFrom() const;
  static MailItem fromJson(const nlohmann::ordered_json& json);
  bool operator==(const MailItem&) const = default;
};

struct MailDetail : MailItem {
  QDateTime sentAt;

  static MailDetail fromJson(const nlohmann::ordered_json& json);
  bool operator==(const MailDetail&) const = default;
};

struct MailPage {
  QList<MailItem> items;
  std::optional<QString> nextCursor;
  bool hasMore = false;

  static MailPage fromJson(const nlohmann::ordered_json& json);
  bool operator==(const MailPage&) const = default;
};

struct MailReadResult {
  qint64 updated = 0;
  qint64 unreadCount = 0;
  qint64 readCount = 0;
  qint64 trimmedReadCount = 0;

  static MailReadResult fromJson(const nlohmann::ordered_json& json);
  bool operator==(const MailReadResult&) const = default;
};

}  // namespace cindral
