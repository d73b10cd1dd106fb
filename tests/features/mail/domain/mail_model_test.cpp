// Mail template JSON, the field catalog and the built-in templates.
#include <gtest/gtest.h>

#include "features/mail/domain/mail_model.h"

namespace cindral {
namespace {

using Json = nlohmann::ordered_json;

TEST(MailModel, ReadsTolerantly) {
  const MailModel m = MailModel::fromJson(Json::parse(R"({
    "id":"mdl_1","keywords":["  HSBC ","",5,"匯豐"],"senderPatterns":"x","fallbackToEmailTime":"no",
    "timezone":"","fields":{"price":{"labels":["Price"," "],"excludeLabels":[1]},"fee":["Fee"]},
    "actionMap":{"Bought":"buy","n":5},"accountMap":{"USD":" acc-1 "}})"));
  EXPECT_EQ(m.name, QString::fromUtf8("未命名模型"));
  EXPECT_EQ(m.defaultCurrency, "USD");
  EXPECT_EQ(m.keywords, (QStringList{"HSBC", QString::fromUtf8("匯豐")}));
  EXPECT_TRUE(m.senderPatterns.isEmpty());
  EXPECT_TRUE(m.fallbackToEmailTime);
  EXPECT_FALSE(m.timezone);
  ASSERT_EQ(m.fields.size(), 1);
  EXPECT_EQ(m.field("price")->labels, QStringList{"Price"});
  EXPECT_EQ(m.field("fee"), nullptr);
  EXPECT_EQ(m.actionMap, (MailTextMap{{"Bought", "buy"}}));
  EXPECT_EQ(m.accountMap, (MailTextMap{{"USD", " acc-1 "}}));
  EXPECT_FALSE(m.isSystem);
  for (const char* v : {"null", "true", "\"false\""}) {
    EXPECT_TRUE(MailModel::fromJson(Json::parse(std::string(R"({"fallbackToEmailTime":)") + v + "}")).fallbackToEmailTime);
  }
  EXPECT_FALSE(MailModel::fromJson(Json::parse(R"({"fallbackToEmailTime":false})")).fallbackToEmailTime);
}

TEST(MailModel, WritesOnlyWhatIsSet) {
  MailModel m;
  m.id = "mdl_2";
  m.name = "Mine";
  m.fields = {{"price", MailFieldRule{{"Price"}, {}, {}}}, {"quantity", MailFieldRule{{"Qty"}, {"Open Qty"}, {"\\d+"}}}};
  m.actionMap = {{"Bought", "buy"}};
  EXPECT_EQ(m.toJson().dump(),
            R"({"schemaVersion":1,"id":"mdl_2","name":"Mine","keywords":[],"senderPatterns":[],"defaultCurrency":"USD",)"
            R"("fallbackToEmailTime":true,"fields":{"price":{"labels":["Price"]},"quantity":{"labels":["Qty"],)"
            R"("excludeLabels":["Open Qty"],"patterns":["\\d+"]}},"actionMap":{"Bought":"buy"},"accountMap":{}})");
  m.timezone = "Asia/Hong_Kong";
  EXPECT_EQ(m.toJson()["timezone"], "Asia/Hong_Kong");
  const auto back = MailModel::tryDecode(m.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  for (const char* bad : {"", "not json", "[1]", "\"x\"", "{\"id\":"}) EXPECT_FALSE(MailModel::tryDecode(bad)) << bad;
}

TEST(MailModel, CatalogAndBuiltIns) {
  EXPECT_EQ(mailFieldCatalog(), (QStringList{"action", "symbol", "name", "quantity", "price", "amount", "fee", "tax",
                                             "currency", "time", "account", "orderId", "status"}));
  const auto& models = systemMailModels();
  QStringList ids;
  for (const MailModel& m : models) {
    ids << m.id;
    EXPECT_TRUE(m.isSystem);
    EXPECT_TRUE(m.fallbackToEmailTime);
    EXPECT_FALSE(m.timezone);
    EXPECT_TRUE(m.accountMap.isEmpty());
    EXPECT_EQ(m.actionMap, defaultMailActionMap());
    EXPECT_EQ(m.fields.size(), 12) << m.id.toStdString();
    EXPECT_EQ(m.field("amount"), nullptr);
    EXPECT_EQ(m.field("symbol")->patterns, QStringList{"\\(([A-Z0-9.\\-]{1,20})\\)"});
    EXPECT_TRUE(m.field("price")->patterns.isEmpty());
  }
  EXPECT_EQ(ids, (QStringList{"system_hsbc", "system_chief", "system_generic_zh", "system_generic_zh_tw",
                              "system_generic_en"}));
  EXPECT_EQ(models[0].name, QString::fromUtf8("系统 · 汇丰"));
  EXPECT_EQ(models[1].defaultCurrency, "HKD");
  EXPECT_EQ(models[2].defaultCurrency, "CNY");
  EXPECT_TRUE(models[2].keywords.isEmpty());
  EXPECT_TRUE(models[2].field("price")->labels.contains(QString::fromUtf8("成交价格")));
  EXPECT_FALSE(models[3].field("price")->labels.contains(QString::fromUtf8("成交价格")));
  EXPECT_FALSE(models[3].field("account")->labels.contains(QString::fromUtf8("賬戶")));
  EXPECT_EQ(models[4].field("quantity")->excludeLabels,
            (QStringList{"Outstanding Qty", "Remaining Qty", "Order Qty", "Pending Qty"}));
  EXPECT_EQ(defaultMailActionMap().size(), 17);
  EXPECT_EQ(defaultMailActionMap().first(), qMakePair(QString::fromUtf8("買入"), QString("buy")));
}

}  // namespace
}  // namespace cindral
