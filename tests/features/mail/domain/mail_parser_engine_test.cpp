// Trade extraction: template choice, the text steps and field helpers one by
// one, and whole broker mails.
#include <gtest/gtest.h>

#include "features/mail/domain/mail_parser_engine.h"

namespace cindral {
namespace {

using namespace mail_parser;

QString u(const char* s) { return QString::fromUtf8(s); }
Decimal d(const char* s) { return Decimal::parse(s); }
const MailModel& sys(const char* id) {
  for (const MailModel& m : systemMailModels()) {
    if (m.id == QLatin1String(id)) return m;
  }
  throw std::logic_error("no such template");
}
const QDateTime kMailTime(QDate(2024, 3, 15), QTime(18, 5, 0));

const char* kHkMail =
    "匯豐證券 執行交易通知\n\n親愛的客戶：\n\n閣下的交易已執行，詳情如下：\n\n"
    "客戶編號：123-456789-833\n交易編號：ORD20240315001\n指示類別：買入\n"
    "股票名稱 / 股票編號：騰訊控股 (00700)\n未成交數量：0股\n成交數量：1,000股\n成交價：HK$ 312.40\n"
    "幣種：港幣\n佣金：HK$ 15.00\n印花稅：HK$ 313.00\n成交時間：2024-03-15 10:30:25\n交易狀況：已執行\n\n"
    "此乃電腦編製的通知，毋須簽署。\n--\n匯豐證券\n";

MailParseInput hkInput(const QString& text) {
  return {u("HSBC 匯豐 執行交易通知"), "noreply@notifications.hsbc.com.hk", text, kMailTime};
}

TEST(MailParserEngine, GoldenHongKongBrokerMail) {
  const MailParseResult r = MailParserEngine::parse(hkInput(u(kHkMail)), systemMailModels(), {});
  EXPECT_EQ(r.model.id, "system_hsbc");
  ASSERT_EQ(r.trades.size(), 1);
  const ParsedTrade& t = r.trades[0];
  EXPECT_EQ(t.type, ActivityType::buy);
  EXPECT_EQ(t.symbol, QString("00700"));
  EXPECT_EQ(t.name, u("騰訊控股 (00700)"));
  EXPECT_EQ(t.quantity, d("1000"));
  EXPECT_EQ(t.price, d("312.40"));
  EXPECT_EQ(t.fee, d("15.00"));
  EXPECT_EQ(t.tax, d("313.00"));
  ASSERT_TRUE(t.amount);
  EXPECT_EQ(*t.amount, d("312728.00"));
  EXPECT_EQ(t.amount->scale(), 2);
  EXPECT_EQ(t.currency, "HKD");
  EXPECT_EQ(t.time, QDateTime(QDate(2024, 3, 15), QTime(10, 30, 25)));
  EXPECT_EQ(t.time.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(t.status, "posted");
  EXPECT_EQ(t.account, QString("123-456789-833"));
  EXPECT_EQ(t.orderId, QString("ORD20240315001"));
  EXPECT_FALSE(t.rawText.contains(u("毋須簽署\n--")));
}

TEST(MailParserEngine, GoldenVariants) {
  struct Case {
    const char* from;
    const char* to;
    const char* status;
    ActivityType type;
  };
  const Case cases[] = {
      {"交易狀況：已執行", "交易狀況：部分成交", "pending", ActivityType::buy},
      {"未成交數量：0股", "餘下數量：200", "pending", ActivityType::buy},
      {"交易狀況：已執行", "交易狀況：已取消", "draft", ActivityType::buy},
      // Unknown action: price and the computed amount still make it posted.
      {"指示類別：買入", "指示類別：轉倉", "posted", ActivityType::unknown},
  };
  for (const Case& c : cases) {
    QString text = u(kHkMail);
    text.replace(u(c.from), u(c.to));
    const MailParseResult r = MailParserEngine::parse(hkInput(text), systemMailModels(), {});
    ASSERT_EQ(r.trades.size(), 1) << c.to;
    EXPECT_EQ(r.trades[0].status, c.status) << c.to;
    EXPECT_EQ(r.trades[0].type, c.type) << c.to;
  }
  // An unknown action: the amount is the plain product.
  QString text = u(kHkMail);
  text.replace(u("指示類別：買入"), u("指示類別：轉倉"));
  EXPECT_EQ(MailParserEngine::parse(hkInput(text), systemMailModels(), {}).trades[0].amount, d("312400.00"));
}

TEST(MailParserEngine, TemplateChoice) {
  const MailParseInput hk{"Your HSBC trade", "x@hangseng.com", "text", kMailTime};
  EXPECT_EQ(score(sys("system_hsbc"), hk), 24);
  MailModel mine;
  mine.id = "mdl_a";
  mine.keywords = {"text"};
  MailModel other = mine;
  other.id = "mdl_b";
  EXPECT_EQ(matchModel(hk, systemMailModels(), {mine, other}).id, "mdl_a");
  MailModel none;
  none.id = "mdl_c";
  none.keywords = {"zzz", " "};
  EXPECT_EQ(matchModel(hk, systemMailModels(), {none}).id, "system_hsbc");
  const MailParseInput zh{u("成交"), "a@b", u("買入"), kMailTime};
  EXPECT_EQ(matchModel(zh, systemMailModels(), {}).id, "system_generic_zh");
  const MailParseInput en{"Fill", "a@b", "Bought", kMailTime};
  EXPECT_EQ(matchModel(en, systemMailModels(), {}).id, "system_generic_en");
  EXPECT_EQ(matchModel(en, {sys("system_chief")}, {}).id, "system_chief");
}

TEST(MailParserEngine, Normalize) {
  EXPECT_EQ(normalize(u("a：b，c．（d）\r\ne\rf\u00A0g\u200Bh")), u("a:b,c.(d)\ne\nf gh"));
  EXPECT_EQ(normalize("Buy: AAPL\n\nOn Mon, Jan 1 Bob WROTE:\n> old"), "Buy: AAPL");
  EXPECT_EQ(normalize("\nOn Mon wrote:\nkept"), "On Mon wrote:\nkept");
  EXPECT_EQ(normalize("x\n  ----- original message -----\nold"), "x");
  EXPECT_EQ(normalize(u("x\n在 2024年 张三 写道：\nold")), "x");
  EXPECT_EQ(normalize("x\nfrom: y\nold"), "x");
  EXPECT_EQ(normalize("x\n-- \nsig"), "x");
  EXPECT_EQ(normalize("x\n---\ny"), "x\n---\ny");
}

TEST(MailParserEngine, Blocks) {
  EXPECT_EQ(splitBlocks("Buy: A 1\n-----\nSell: B 2\n\n===\n"), (QStringList{"Buy: A 1", "Sell: B 2\n"}));
  EXPECT_EQ(splitBlocks(u("網上訂單 1\n買入: 00700 100\n網上訂單 2\n沽出: 00005 200")),
            (QStringList{u("網上訂單 1\n買入: 00700 100"), u("網上訂單 2\n沽出: 00005 200")}));
  // A heading only splits once the block looks like a trade.
  EXPECT_EQ(splitBlocks("Trade Confirmation\nTrade Confirmation\nx").size(), 1);
  EXPECT_EQ(splitBlocks(" \n"), QStringList{" \n"});
}

TEST(MailParserEngine, LabelLines) {
  const auto lines = labels(u("・ 成交時間 (HKT): 10:30:00\nno colon\n: empty label\nNote:\n- Qty [A] : 5"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].label, u("成交時間 (HKT)"));
  EXPECT_EQ(lines[0].normalizedLabel, u("成交時間"));
  EXPECT_EQ(lines[0].value, "10:30:00");
  EXPECT_EQ(lines[1].value, "");
  EXPECT_EQ(lines[2].normalizedLabel, "qty");
  EXPECT_EQ(normalizeLabel(u("Executed Qty (股)")), "executedqty");
}

TEST(MailParserEngine, FindPrefersRuleOrderAndSkipsExcluded) {
  const auto lines = labels(u("未成交數量: 500\nQty: 7\n成交數量: 1,000股\nPrice:"));
  EXPECT_EQ(find(lines, sys("system_hsbc").field("quantity")), u("1,000股"));
  EXPECT_FALSE(find(lines, sys("system_hsbc").field("price")));
  EXPECT_FALSE(find(lines, nullptr));
}

TEST(MailParserEngine, Actions) {
  const MailModel& hsbc = sys("system_hsbc");
  EXPECT_EQ(mapAction(u(" 買入 "), hsbc), QString("buy"));
  EXPECT_EQ(mapAction("We SOLD it", hsbc), QString("sell"));
  EXPECT_FALSE(mapAction("  ", hsbc));
  MailModel mine;
  mine.actionMap = {{"Dividend", "dividend"}, {"sell", "buy"}};
  EXPECT_EQ(mapAction("sell", mine), QString("buy"));
  EXPECT_EQ(activityType(mapAction("dividend paid", mine)), ActivityType::dividend);
  EXPECT_FALSE(activityType(QString("nonsense")));
  EXPECT_EQ(scanAction(u("今日 股息 入賬"), hsbc), u("股息"));
  EXPECT_EQ(scanAction("we will SELL", MailModel{}), "Sell");
}

TEST(MailParserEngine, Symbols) {
  const std::pair<const char*, const char*> cases[] = {
      {"騰訊控股(00700)", "00700"}, {"騰訊控股 00700", "00700"}, {"AAPL US", "AAPL"},
      {"・ 0005.HK", "0005.HK"},    {"騰訊控股", "騰訊控股"},    {"apple  inc", "apple inc"},
  };
  for (const auto& [raw, symbol] : cases) EXPECT_EQ(cleanSymbol(u(raw)), u(symbol)) << raw;
  EXPECT_FALSE(cleanSymbol(std::nullopt));
  EXPECT_FALSE(cleanSymbol(QString("  ")));
}

TEST(MailParserEngine, Numbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"1,000股", "1000"},    {"HK$ 12.34", "12.34"},  {"(1,234.50)", "-1234.50"}, {"USD 5", "5"},
      {"1.234,56", "1.23456"}, {"100 shares", "100"},  {"¥ 8", "8"},               {"-3.5", "-3.5"},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(decimal(u(text)), d(value)) << text;
  for (const char* bad : {"", "  ", "-", ".", "1.2.3", "5-3", "１２３", "abc"}) EXPECT_FALSE(decimal(u(bad))) << bad;
}

TEST(MailParserEngine, Currencies) {
  const std::pair<const char*, const char*> cases[] = {
      {"US$ 10", "USD"}, {"usd", "USD"}, {"HK$1", "HKD"}, {"港幣 HKD", "HKD"}, {"rmb", "CNY"},
      {"EUR", "EUR"},    {"XUSD", ""},   {"港幣", ""},    {"人民币CNY", "CNY"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(currencyCode(u(text)).value_or(""), u(code)) << text;
}

TEST(MailParserEngine, Dates) {
  const auto local = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
  };
  const std::pair<const char*, QDateTime> cases[] = {
      {"2024-03-15", local(2024, 3, 15)},
      {"20240315", local(2024, 3, 15)},
      {"2024-03-15 10:30:00", local(2024, 3, 15, 10, 30)},
      {"2024-03-15T10:30:00+08:00", QDateTime(QDate(2024, 3, 15), QTime(2, 30), Qt::UTC).toLocalTime()},
      {"Executed 2024/3/5 9:07", local(2024, 3, 5, 9, 7)},
      {"2024-13-01 00:00", local(2025, 1, 1)},
      {"2024年3月15日 10:30:05", local(2024, 3, 15, 10, 30, 5)},
      {"15/03/2024 10:30", local(2024, 3, 15, 10, 30)},
      {"03/04/2024", local(2024, 3, 4)},
      {"10:30", local(2024, 3, 15, 10, 30)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseDate(u(text), kMailTime), expected) << text;
  EXPECT_FALSE(parseDate(QString("soon"), kMailTime));
  EXPECT_FALSE(parseDate(std::nullopt, kMailTime));
}

TEST(MailParserEngine, Statuses) {
  const auto buy = std::optional<ActivityType>(ActivityType::buy);
  EXPECT_EQ(status(QString("Filled"), "", d("1"), d("1"), std::nullopt, buy), "posted");
  EXPECT_EQ(status(u("已取消"), "", d("1"), d("1"), d("1"), buy), "draft");
  EXPECT_EQ(status(std::nullopt, "Partial fill", d("1"), d("1"), d("1"), buy), "pending");
  EXPECT_EQ(status(std::nullopt, "Outstanding Qty: 1,000", d("1"), d("1"), d("1"), buy), "pending");
  EXPECT_EQ(status(std::nullopt, u("餘下數量: 0"), d("1"), d("1"), d("1"), buy), "posted");
  EXPECT_EQ(status(std::nullopt, "", d("1"), std::nullopt, d("5"), std::nullopt), "posted");
  EXPECT_EQ(status(std::nullopt, "", d("1"), d("1"), std::nullopt, std::nullopt), "draft");
}

TEST(MailParserEngine, BlocksIntoTrades) {
  const auto one = [](const char* text, const char* model) {
    return MailParserEngine::parseWithModel({"", "", u(text), kMailTime}, sys(model)).trades;
  };
  auto t = one("Buy: AAPL", "system_hsbc");
  EXPECT_EQ(t[0].type, ActivityType::buy);
  EXPECT_EQ(t[0].symbol, QString("AAPL"));
  t = one("Buy: AAPL", "system_generic_en");
  EXPECT_EQ(t[0].type, ActivityType::unknown);
  EXPECT_EQ(t[0].symbol, QString("AAPL"));
  EXPECT_EQ(one("買入/沽出: 沽出\nQty: 5", "system_generic_zh")[0].type, ActivityType::sell);
  t = one("Side: Buy\nQty: 100\nPrice: 10\nFee: 5\nTax: 1", "system_generic_en");
  EXPECT_EQ(t[0].amount, d("1006"));
  t = one("Side: Sell\nQty: 100\nPrice: 10\nFee: 5\nTax: 1", "system_generic_en");
  EXPECT_EQ(t[0].amount, d("994"));
  t = one("Side: Buy\nAmount: 1000\nPrice: 3", "system_generic_en");
  EXPECT_FALSE(t[0].quantity);  // no amount rule in the built-ins
  MailModel withAmount = sys("system_generic_en");
  withAmount.fields.append({"amount", MailFieldRule{{"Amount"}, {}, {}}});
  t = MailParserEngine::parseWithModel({"", "", "Side: Buy\nAmount: 1000\nPrice: 3", kMailTime}, withAmount).trades;
  EXPECT_EQ(t[0].quantity, d("333.33333333"));
  t = MailParserEngine::parseWithModel({"", "", "Side: Buy\nAmount: 1000\nPrice: 4", kMailTime}, withAmount).trades;
  EXPECT_EQ(t[0].quantity, d("250"));
  t = one("Side: Buy\nSymbol: 0005.HK\nQty: 1", "system_generic_en");
  EXPECT_EQ(t[0].currency, "HKD");
  t = one("股票名稱: 騰訊控股(00700)\n買賣: 買入", "system_chief");
  EXPECT_EQ(t[0].symbol, QString("00700"));
  t = one("Side: Buy\nQty: 1\n----\nSide: Sell\nQty: 2", "system_generic_en");
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[1].type, ActivityType::sell);
}

TEST(MailParserEngine, NothingRecognisableGivesOneDraft) {
  const auto r = MailParserEngine::parseWithModel({"", "", "  Hello there\r\nsee you  ", kMailTime}, sys("system_generic_zh"));
  ASSERT_EQ(r.trades.size(), 1);
  EXPECT_EQ(r.trades[0].type, ActivityType::unknown);
  EXPECT_EQ(r.trades[0].status, "draft");
  EXPECT_EQ(r.trades[0].currency, "CNY");
  EXPECT_EQ(r.trades[0].time, kMailTime);
  EXPECT_EQ(r.trades[0].rawText, "Hello there\nsee you");
  EXPECT_FALSE(r.trades[0].symbol);
}

}  // namespace
}  // namespace cindral
