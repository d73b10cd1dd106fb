/*
 * Converts mail templates to and from JSON and builds the fixed tables that template matching and
 * trade parsing read. Decoding is lenient: member looks a key up, and textList, textMap or text
 * turn a missing or mistyped value into an empty list or a default, while tryDecode refuses input
 * that is not a JSON object. Encoding mirrors this and leaves out some empty parts. The built-in
 * templates go through systemModel, which marks them as system and gives them the default action
 * map. The tables are function-local statics, built on first use and then shared by reference.
 */
#include "features/mail/domain/mail_model.h"

namespace cindral {

using Json = nlohmann::ordered_json;

namespace {

// Null and non-array values give an empty list, so the result of member can be passed in
// unchecked. Entries are trimmed, and blank or non-string ones dropped: ["  buy ", 3, ""] becomes
// ["buy"].
QStringList textList(const Json* value) {
  QStringList out;
  if (!value || !value->is_array()) return out;
  for (const Json& entry : *value) {
    if (!entry.is_string()) continue;
    const QString text = QString::fromStdString(entry.get<std::string>()).trimmed();
    if (!text.isEmpty()) out << text;
  }
  return out;
}

// Keeps the order of the JSON object, which ordered_json preserves and on which first-match
// lookups depend. Unlike textList it does not trim, and empty strings are kept.
MailTextMap textMap(const Json* value) {
  MailTextMap out;
  if (!value || !value->is_object()) return out;
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (it.value().is_string()) {
      out.append({QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>())});
    }
  }
  return out;
}

// The result points into json, so it must not outlive that object or a change to it.
const Json* member(const Json& json, const char* key) {
  if (!json.is_object()) return nullptr;
  const auto it = json.find(key);
  return it == json.end() ? nullptr : &*it;
}

// An empty string counts as missing and gives the fallback; a string of spaces is returned as it
// is.
QString text(const Json* value, const QString& fallback) {
  if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) {
    return QString::fromStdString(value->get<std::string>());
  }
  return fallback;
}

Json listJson(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// Object keys are unique, so if the list holds a key twice, the later value is written at the
// place of the first.
Json mapJson(const MailTextMap& map) {
  Json out = Json::object();
  for (const auto& [k, v] : map) out[k.toStdString()] = v.toStdString();
  return out;
}

}  // namespace

MailFieldRule MailFieldRule::fromJson(const Json& json) {
  return {textList(member(json, "labels")), textList(member(json, "excludeLabels")),
          textList(member(json, "patterns"))};
}

Json MailFieldRule::toJson() const {
  Json out = Json::object();
  out["labels"] = listJson(labels);
  // Empty lists are left out. fromJson reads a missing key as an empty list, so the rule still
  // survives a round trip unchanged.
  if (!excludeLabels.isEmpty()) out["excludeLabels"] = listJson(excludeLabels);
  if (!patterns.isEmpty()) out["patterns"] = listJson(patterns);
  return out;
}

// Nothing is rejected here: each absent or mistyped member takes its default. isSystem is not
// read, and toJson does not write it, so a decoded template is a user template even if a built-in
// one was encoded.
MailModel MailModel::fromJson(const Json& json) {
  MailModel m;
  m.id = text(member(json, "id"), {});
  m.name = text(member(json, "name"), QStringLiteral("未命名模型"));
  m.keywords = textList(member(json, "keywords"));
  m.senderPatterns = textList(member(json, "senderPatterns"));
  m.defaultCurrency = text(member(json, "defaultCurrency"), QStringLiteral("USD"));
  // An empty string leaves timezone unset, so there is one form of "no timezone" and toJson can
  // omit the key for it.
  if (const Json* tz = member(json, "timezone"); tz && tz->is_string() && !tz->get_ref<const std::string&>().empty()) {
    m.timezone = QString::fromStdString(tz->get<std::string>());
  }
  const Json* fallback = member(json, "fallbackToEmailTime");
  // Only a literal false turns the flag off. A missing key, null, 0 or the string "false" all
  // leave it on.
  m.fallbackToEmailTime = !(fallback && fallback->is_boolean() && !fallback->get<bool>());
  if (const Json* fields = member(json, "fields"); fields && fields->is_object()) {
    for (auto it = fields->begin(); it != fields->end(); ++it) {
      // Fields whose value is not an object are skipped, and the rest keep their order.
      if (it.value().is_object()) m.fields.append({QString::fromStdString(it.key()), MailFieldRule::fromJson(it.value())});
    }
  }
  m.actionMap = textMap(member(json, "actionMap"));
  m.accountMap = textMap(member(json, "accountMap"));
  return m;
}

Json MailModel::toJson() const {
  Json out = Json::object();
  out["schemaVersion"] = 1;
  out["id"] = id.toStdString();
  out["name"] = name.toStdString();
  out["keywords"] = listJson(keywords);
  out["senderPatterns"] = listJson(senderPatterns);
  out["defaultCurrency"] = defaultCurrency.toStdString();
  if (timezone) out["timezone"] = timezone->toStdString();
  out["fallbackToEmailTime"] = fallbackToEmailTime;
  Json rules = Json::object();
  for (const auto& [key, rule] : fields) rules[key.toStdString()] = rule.toJson();
  out["fields"] = std::move(rules);
  out["actionMap"] = mapJson(actionMap);
  out["accountMap"] = mapJson(accountMap);
  return out;
}

std::optional<MailModel> MailModel::tryDecode(const QString& encoded) {
  // The last argument turns parse exceptions off, so malformed text comes back as a discarded
  // value. Valid JSON that is not an object, such as an array, is refused as well, while {}
  // decodes to a template made of defaults.
  const Json json = Json::parse(encoded.toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  try {
    return fromJson(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString MailModel::encode() const { return QString::fromStdString(toJson().dump()); }

// Keys are compared exactly and the first of any duplicates wins. The pointer refers to an element
// of fields, so it is valid only while the model lives and fields is unchanged.
const MailFieldRule* MailModel::field(const QString& key) const {
  for (const auto& entry : fields) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

const QStringList& mailFieldCatalog() {
  static const QStringList keys{"action", "symbol",   "name",    "quantity", "price",   "amount", "fee",
                                "tax",    "currency", "time",    "account",  "orderId", "status"};
  return keys;
}

// mapAction tries these words after the template's own, in this order and by substring, so a text
// with both a buy word and a sell word resolves to buy.
const MailTextMap& defaultMailActionMap() {
  static const MailTextMap map = [] {
    MailTextMap m;
    for (const char* w : {"買入", "买入", "買進", "买进", "購入", "购入", "buy", "bought", "purchase"}) {
      m.append({QString::fromUtf8(w), QStringLiteral("buy")});
    }
    for (const char* w : {"沽出", "沽售", "賣出", "卖出", "賣掉", "sell", "sold", "sale"}) {
      m.append({QString::fromUtf8(w), QStringLiteral("sell")});
    }
    return m;
  }();
  return map;
}

namespace {

QStringList u8list(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}

using RuleSpec = std::tuple<const char*, std::initializer_list<const char*>, std::initializer_list<const char*>>;

// Everything not passed in keeps the member defaults: no timezone, an empty account map and the
// mail time as fallback.
MailModel systemModel(const char* id, const char* name, const char* currency, std::initializer_list<const char*> keywords,
                      std::initializer_list<const char*> senders, std::initializer_list<RuleSpec> rules) {
  MailModel m;
  m.id = QString::fromUtf8(id);
  m.name = QString::fromUtf8(name);
  m.defaultCurrency = QString::fromUtf8(currency);
  m.keywords = u8list(keywords);
  m.senderPatterns = u8list(senders);
  m.isSystem = true;
  m.actionMap = defaultMailActionMap();
  // The strings are copied into QStringLists here because the arrays behind the brace lists last
  // no longer than the calling expression.
  for (const auto& [key, labels, excludes] : rules) {
    MailFieldRule rule{u8list(labels), u8list(excludes), {}};
    // Captures a code in parentheses of 1 to 20 capitals, digits, dots or hyphens: "ABC (1234.HK)"
    // gives 1234.HK.
    if (QString::fromUtf8(key) == u"symbol") rule.patterns = {QStringLiteral("\\(([A-Z0-9.\\-]{1,20})\\)")};
    m.fields.append({QString::fromUtf8(key), rule});
  }
  return m;
}

}  // namespace

// Order and ids both matter to matchModel: the earlier template wins a tie, two generic ones are
// looked up by id, and the first entry is the last resort. None of the templates has a rule for
// "amount", so parseBlock works it out from quantity and price.
const QList<MailModel>& systemMailModels() {
  static const QList<MailModel> models = [] {
    QList<MailModel> list;
    // Within a field, find tries the labels from left to right, so the more specific ones come
    // first. It matches by substring, so "Qty" would also accept an "Outstanding Qty" line if the
    // exclude list did not rule that line out.
    list << systemModel(
        "system_hsbc", "系统 · 汇丰", "USD", {"汇丰", "匯豐", "hsbc", "hang seng", "恒生"},
        {"hsbc.com.hk", "hangseng.com"},
        {
            {"action", {"指示類別", "交易類別", "買賣", "Action", "Side"}, {}},
            {"quantity", {"已成交數量", "成交數量", "成交股數", "Executed Qty", "Quantity", "Qty"},
             {"共成交數量", "餘下數量", "待成交", "未成交", "Outstanding Qty", "Remaining Qty"}},
            {"price", {"成交價", "價格", "成交价格", "Executed Price", "Fill Price", "Order Price"}, {}},
            {"symbol", {"股票名稱 / 股票編號", "股票名稱", "股票編號", "股票代號", "Symbol", "Ticker"}, {}},
            {"name", {"股票名稱", "Name"}, {}},
            {"time", {"成交時間", "執行時間", "交易時間", "Executed Time", "Trade Time"}, {}},
            {"currency", {"幣種", "貨幣", "Currency", "Ccy"}, {}},
            {"fee", {"佣金", "手續費", "交易費", "Commission", "Fee"}, {}},
            {"tax", {"印花稅", "稅", "交易稅", "Tax", "Stamp Duty"}, {}},
            {"account", {"客戶編號", "客戶號碼", "Account No.", "Account Number"}, {}},
            {"orderId", {"交易編號", "訂單編號", "Order No.", "Order ID", "Reference"}, {}},
            {"status", {"交易狀況", "交易狀態", "Status"}, {}},
        });
    // The bare label 數量 is part of 餘下數量, the remaining quantity, so the exclude list is what stops
    // an unfilled amount from being read as the executed one.
    list << systemModel(
        "system_chief", "系统 · 致富证券", "HKD", {"致富", "致富證券", "致富证券", "chief", "chiefgroup"},
        {"chiefgroup.com.hk", "chiefsec.com"},
        {
            {"action", {"指示類別", "買賣", "Action", "Side"}, {}},
            {"quantity", {"成交數量", "成交股數", "數量", "Executed Qty", "Quantity"},
             {"待成交", "餘下數量", "未成交", "Outstanding Qty", "Remaining Qty"}},
            {"price", {"價格", "成交價", "成交价格", "Price", "Executed Price", "Order Price"}, {}},
            {"symbol", {"股票名稱 / 股票編號", "股票名稱", "股票代號", "Symbol", "Ticker"}, {}},
            {"name", {"股票名稱", "Name"}, {}},
            {"time", {"成交時間", "交易時間", "Executed Time", "Trade Time"}, {}},
            {"currency", {"幣種", "貨幣", "Currency"}, {}},
            {"fee", {"佣金", "手續費", "Commission", "Fee"}, {}},
            {"tax", {"印花稅", "稅", "Tax", "Stamp Duty"}, {}},
            {"account", {"客戶編號", "客戶號碼", "Account No."}, {}},
            {"orderId", {"網上訂單", "交易編號", "訂單編號", "Order No."}, {}},
            {"status", {"交易狀況", "交易狀態", "Status"}, {}},
        });
    // Both variants have no keywords or sender patterns and therefore score 0; matchModel's
    // fallback asks for the first, system_generic_zh. They differ in currency and in some price
    // and account labels. The conditional lists spell out std::initializer_list because a bare
    // brace list cannot be an operand of ?:.
    for (const bool tw : {false, true}) {
      list << systemModel(
          tw ? "system_generic_zh_tw" : "system_generic_zh", tw ? "系统 · 通用繁體" : "系统 · 通用中文",
          tw ? "HKD" : "CNY", {}, {},
          {
              {"action", {"指示類別", "交易類別", "買賣", "買入", "沽出", "Action", "Side"}, {}},
              {"quantity", {"已成交數量", "成交數量", "成交股數", "股數", "數量", "Executed Qty", "Quantity", "Qty"},
               {"共成交數量", "餘下數量", "待成交", "未成交", "委託數量", "Outstanding Qty", "Remaining Qty"}},
              {"price",
               tw ? std::initializer_list<const char*>{"成交價", "價格", "均價", "Executed Price", "Price", "Order Price"}
                  : std::initializer_list<const char*>{"成交價", "價格", "均價", "成交价格", "Executed Price", "Price",
                                                       "Order Price"},
               {}},
              {"symbol", {"股票名稱 / 股票編號", "股票名稱", "股票代號", "股票編號", "證券代號", "Symbol", "Ticker"}, {}},
              {"name", {"股票名稱", "名稱", "Name"}, {}},
              {"time", {"成交時間", "交易時間", "執行時間", "Executed Time", "Trade Time"}, {}},
              {"currency", {"幣種", "貨幣", "Currency", "Ccy"}, {}},
              {"fee", {"佣金", "手續費", "交易費", "Commission", "Fee"}, {}},
              {"tax", {"印花稅", "稅", "交易稅", "Tax", "Stamp Duty"}, {}},
              {"account",
               tw ? std::initializer_list<const char*>{"客戶編號", "客戶號碼", "帳戶", "Account No."}
                  : std::initializer_list<const char*>{"客戶編號", "客戶號碼", "賬戶", "帳戶", "Account No."},
               {}},
              {"orderId", {"交易編號", "訂單編號", "Order No.", "Order ID"}, {}},
              {"status", {"交易狀況", "交易狀態", "Status"}, {}},
          });
    }
    // Chosen by id when a mail matches no keyed template and has no CJK character. "Order Qty" is
    // excluded because the short label "Qty" would otherwise match the ordered quantity.
    list << systemModel(
        "system_generic_en", "系统 · Generic English", "USD", {}, {},
        {
            {"action", {"Action", "Side", "Type", "Transaction Type", "Buy", "Sell"}, {}},
            {"quantity", {"Executed Qty", "Filled Qty", "Quantity", "Qty", "Shares", "Units"},
             {"Outstanding Qty", "Remaining Qty", "Order Qty", "Pending Qty"}},
            {"price", {"Executed Price", "Fill Price", "Average Price", "Avg Price", "Price", "Order Price"}, {}},
            {"symbol", {"Symbol", "Ticker", "Stock Code", "Security", "Instrument"}, {}},
            {"name", {"Name", "Description", "Security Name"}, {}},
            {"time", {"Executed Time", "Trade Time", "Fill Time", "Execution Time", "Date/Time"}, {}},
            {"currency", {"Currency", "Ccy"}, {}},
            {"fee", {"Commission", "Fee", "Fees", "Brokerage"}, {}},
            {"tax", {"Tax", "Stamp Duty", "Levy"}, {}},
            {"account", {"Account No.", "Account Number", "Client ID"}, {}},
            {"orderId", {"Order No.", "Order ID", "Reference", "Ref"}, {}},
            {"status", {"Status", "Order Status"}, {}},
        });
    return list;
  }();
  return models;
}

}  // namespace cindral
