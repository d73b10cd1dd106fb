// The tolerant readers and the mailbox records over odd replies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/mail/data/mail_json.h"
#include "features/mail/data/mail_records.h"

namespace cindral {
namespace {

using Json = nlohmann::ordered_json;

TEST(MailJsonReaders, OddInputsFallBack) {
  struct Case {
    const char* json;
    qint64 integer;
    const char* string;  // with fallback "fb"
  };
  const Case cases[] = {
      {R"({"v":"7"})", 7, "7"},     {R"({"v":7.9})", 7, "fb"},    {R"({"v":-7.9})", -7, "fb"},
      {R"({"v":"x"})", 0, "x"},     {R"({"v":""})", 0, "fb"},     {R"({"v":null})", 0, "fb"},
      {R"({"v":true})", 0, "fb"},   {R"({"v":[1]})", 0, "fb"},    {R"({"v":{"a":1}})", 0, "fb"},
      {R"({})", 0, "fb"},           {R"({"v":"7.9"})", 0, "7.9"}, {R"({"v":1e300})", 0, "fb"},
      {R"({"v":12345678901})", 12345678901, "fb"},
  };
  for (const Case& c : cases) {
    const Json j = Json::parse(c.json);
    const Json* v = mail_json::member(j, "v");
    EXPECT_EQ(mail_json::integer(v, 0), c.integer) << c.json;
    EXPECT_EQ(mail_json::string(v, "fb"), QString(c.string)) << c.json;
    EXPECT_EQ(mail_json::optionalString(v).has_value(), QString(c.string) != "fb") << c.json;
  }
  EXPECT_EQ(mail_json::asMap(nullptr), Json::object());
  const Json list = Json::array();
  EXPECT_EQ(mail_json::asMap(&list), Json::object());
}

TEST(MailJsonReaders, Dates) {
  const Json j = Json::parse(R"({"a":"2024-03-15T10:30:00Z","b":"2024-03-15T10:30:00+08:00","c":"","d":"soon","e":5})");
  EXPECT_EQ(mail_json::date(mail_json::member(j, "a")), QDateTime(QDate(2024, 3, 15), QTime(10, 30), Qt::UTC));
  const auto b = mail_json::date(mail_json::member(j, "b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(b->toUTC(), QDateTime(QDate(2024, 3, 15), QTime(2, 30), Qt::UTC));
  for (const char* key : {"c", "d", "e", "missing"}) EXPECT_FALSE(mail_json::date(mail_json::member(j, key))) << key;
}

TEST(MailRecords, MailboxDefaultsAndRoundTrip) {
  const MailboxInfo empty = MailboxInfo::fromJson(Json::parse(R"({"unreadCount":"7"})"));
  EXPECT_EQ(empty.status, "disabled");
  EXPECT_FALSE(empty.isActive());
  EXPECT_EQ(empty.unreadCount, 7);
  EXPECT_EQ(empty.retention.readLimit, 50);
  EXPECT_EQ(empty.retention.unreadLimit, 300);
  EXPECT_EQ(empty.retention.maxStorageBytes, 20971520);
  EXPECT_FALSE(empty.createdAt);

  const MailboxInfo box = MailboxInfo::fromJson(Json::parse(
      R"({"id":"mb1","address":"x@in.test","status":"active","createdAt":"2024-01-02T03:04:05.678Z",
          "unreadCount":7.9,"readCount":"x","storageBytes":1024,"retention":{"readLimit":10,"trimmedReadTotal":"4"}})"));
  EXPECT_TRUE(box.isActive());
  EXPECT_EQ(box.unreadCount, 7);
  EXPECT_EQ(box.readCount, 0);
  EXPECT_EQ(box.retention.readLimit, 10);
  EXPECT_EQ(box.retention.unreadLimit, 300);
  EXPECT_EQ(box.retention.trimmedReadTotal, 4);
  const Json out = box.toJson();
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "address", "status", "createdAt", "unreadCount", "readCount",
                                            "storageBytes", "retention"}));
  EXPECT_EQ(MailboxInfo::fromJson(out), box);
  EXPECT_TRUE(MailboxInfo{}.toJson()["createdAt"].is_null());
  const QString created = QString::fromStdString(out["createdAt"].get<std::string>());
  EXPECT_TRUE(created.endsWith(".678")) << created.toStdString();
}

TEST(MailRecords, ItemsDetailsPagesAndReadResults) {
  const MailPage page = MailPage::fromJson(Json::parse(
      R"({"items":[5,null,{"id":"a","from":"b@x","fromName":"   ","rawState":"too_large","rawStored":"true"},
                   {"id":"c","from":"d@x","fromName":"Dee","rawStored":true,"readAt":"2024-01-01T00:00:00Z",
                    "receivedAt":"2024-01-01T00:00:00Z","activityId":"act"}],
          "nextCursor":"","hasMore":"true","retention":{}})"));
  ASSERT_EQ(page.items.size(), 2);
  EXPECT_FALSE(page.hasMore);
  EXPECT_FALSE(page.nextCursor);
  const MailItem& a = page.items[0];
  EXPECT_TRUE(a.isTooLarge());
  EXPECT_FALSE(a.rawStored);
  EXPECT_EQ(a.displayFrom(), "b@x");
  EXPECT_EQ(a.receivedAt.toMSecsSinceEpoch(), 0);
  EXPECT_FALSE(a.readAt);
  const MailItem& c = page.items[1];
  EXPECT_EQ(c.rawState, "pending");
  EXPECT_FALSE(c.isTooLarge());
  EXPECT_TRUE(c.rawStored);
  EXPECT_EQ(c.displayFrom(), "Dee");
  EXPECT_EQ(c.activityId, QString("act"));
  EXPECT_TRUE(c.readAt);

  EXPECT_TRUE(MailPage::fromJson(Json::parse(R"({"items":{"a":1},"hasMore":true,"nextCursor":"n2"})")).hasMore);
  EXPECT_EQ(MailPage::fromJson(Json::parse(R"({"nextCursor":"n2"})")).nextCursor, QString("n2"));

  const MailDetail noSent = MailDetail::fromJson(Json::parse(R"({"id":"m","receivedAt":"2024-05-01T08:00:00Z"})"));
  EXPECT_EQ(noSent.sentAt, noSent.receivedAt);
  const MailDetail sent = MailDetail::fromJson(
      Json::parse(R"({"id":"m","receivedAt":"2024-05-01T08:00:00Z","sentAt":"2024-05-01T07:59:00Z","to":"x"})"));
  EXPECT_EQ(sent.sentAt.toUTC(), QDateTime(QDate(2024, 5, 1), QTime(7, 59), Qt::UTC));
  EXPECT_EQ(sent.id, "m");

  EXPECT_EQ(MailReadResult::fromJson(Json::parse(R"({"updated":2,"unreadCount":"3","trimmedReadCount":1.5})")),
            (MailReadResult{2, 3, 0, 1}));
}

}  // namespace
}  // namespace cindral
