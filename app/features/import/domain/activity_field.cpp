/*
 * Describes the columns an activity CSV may have and ties them to positions in a file. One table
 * holds the stored key, declared name and accepted header texts of each field, and lookups read it
 * by the field's enum value, so table and enum must stay in the same order. A header cell goes
 * through normalizeCsvToken and is then compared with the aliases as they stand. ColumnMapping
 * holds the outcome as a shared, unchanging list, so an edit builds a new list and leaves earlier
 * copies alone.
 */
#include "features/import/domain/activity_field.h"

#include <algorithm>

namespace cindral::csvimport {

namespace {

struct FieldInfo {
  std::string_view key;
  std::string_view name;
  std::vector<const char*> aliases;
};

// Built on first use and kept until the program ends, so the views handed out stay valid. Row i
// belongs to the field with enum value i: status has value 2 and must be the third row.
const std::array<FieldInfo, kActivityFieldCount>& fieldInfo() {
  static const std::array<FieldInfo, kActivityFieldCount> info = {{
      {"date", "date", {"date", "activity_date", "transaction_date", "trade_date", "time", "日期", "交易日期", "时间"}},
      {"type", "type", {"type", "activity_type", "transaction_type", "action", "类型", "活动类型", "交易类型"}},
      {"status", "status", {"status", "state", "activity_status", "状态", "活动状态"}},
      {"subtype", "subtype", {"subtype", "sub_type", "子类型"}},
      {"symbol", "symbol",
       {"symbol", "ticker", "code", "security", "security_code", "代码", "股票代码", "标的代码"}},
      {"name", "name",
       {"name", "security_name", "asset_name", "instrument_name", "名称", "标的名称", "股票名称"}},
      {"quantity", "quantity", {"quantity", "qty", "shares", "units", "数量", "股数"}},
      {"unit_price", "unitPrice",
       {"unit_price", "price", "trade_price", "execution_price", "单价", "价格", "成交价"}},
      {"amount", "amount",
       {"amount", "net_amount", "total", "value", "proceeds", "金额", "总额", "成交额"}},
      {"fee", "fee", {"fee", "fees", "commission", "费用", "佣金", "手续费"}},
      {"tax", "tax", {"tax", "taxes", "税", "税费"}},
      {"split_ratio", "splitRatio", {"split_ratio", "ratio", "拆分比例", "比例"}},
      {"currency", "currency", {"currency", "ccy", "币种", "货币"}},
      {"exchange_mic", "exchangeMic", {"exchange_mic", "exchange", "mic", "market", "交易所", "市场"}},
      {"instrument_type", "instrumentType",
       {"instrument_type", "asset_type", "security_type", "标的类型", "资产类型"}},
      {"notes", "notes", {"notes", "note", "memo", "description", "remark", "备注", "说明", "描述"}},
      {"provider_symbol", "providerSymbol",
       {"provider_symbol", "native_symbol", "source_symbol", "数据源代码", "原生代码"}},
      {"charges", "charges", {"charges", "fee_detail", "fee_details", "费用明细", "收费明细"}},
      {"account", "account",
       {"account", "account_name", "account_id", "portfolio", "账户", "账户名称", "证券账户"}},
      {"source_group_id", "sourceGroupId", {"source_group_id", "source_group", "group_id", "配对组", "分组"}},
      {"activity_type_override", "activityTypeOverride",
       {"activity_type_override", "type_override", "override", "覆盖类型", "类型覆盖"}},
      {"fx_rate", "fxRate", {"fx_rate", "exchange_rate", "fxrate", "汇率", "折算汇率"}},
      {"settlement_date", "settlementDate", {"settlement_date", "settle_date", "结算日", "交收日"}},
      {"time", "time", {"time", "trade_time", "activity_time", "时间", "交易时间"}},
  }};
  return info;
}

// QChar::isSpace does not count U+FEFF, which can stand in front of a file's first header.
bool isBlank(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

}  // namespace

// The position in this list is the column index, and it differs from the enum value: status is
// column 16 here but has enum value 2. Moving an entry changes how headerless files are read.
const std::array<ActivityField, 23> kHeaderlessColumnOrder = {
    ActivityField::date,           ActivityField::type,          ActivityField::symbol,
    ActivityField::name,           ActivityField::quantity,      ActivityField::unitPrice,
    ActivityField::amount,         ActivityField::fee,           ActivityField::tax,
    ActivityField::splitRatio,     ActivityField::currency,      ActivityField::exchangeMic,
    ActivityField::instrumentType, ActivityField::notes,         ActivityField::providerSymbol,
    ActivityField::charges,        ActivityField::status,        ActivityField::account,
    ActivityField::sourceGroupId,  ActivityField::activityTypeOverride, ActivityField::fxRate,
    ActivityField::settlementDate, ActivityField::time};

std::string_view columnKey(ActivityField field) noexcept { return fieldInfo()[static_cast<std::size_t>(field)].key; }

std::string_view fieldName(ActivityField field) noexcept { return fieldInfo()[static_cast<std::size_t>(field)].name; }

// Compares the exact, case-sensitive declared name, so "unitPrice" is found while the column key
// "unit_price" gives none.
std::optional<ActivityField> activityFieldFromName(std::string_view name) noexcept {
  for (ActivityField f : kActivityFieldValues) {
    if (fieldName(f) == name) return f;
  }
  return std::nullopt;
}

// Converts the table's UTF-8 texts once and returns a reference that stays valid. An alias with a
// capital, a blank or a hyphen could not match, because header cells are normalised before the
// comparison and aliases are not.
const std::vector<QString>& headerAliases(ActivityField field) {
  static const std::array<std::vector<QString>, kActivityFieldCount> all = [] {
    std::array<std::vector<QString>, kActivityFieldCount> out;
    for (std::size_t i = 0; i < kActivityFieldCount; ++i) {
      for (const char* a : fieldInfo()[i].aliases) out[i].push_back(QString::fromUtf8(a));
    }
    return out;
  }();
  return all[static_cast<std::size_t>(field)];
}

// Default mappings share one empty list, so entries_ is not null here and two of them count as
// sharing their entries.
ColumnMapping::ColumnMapping() {
  static const auto empty = std::make_shared<const std::vector<Entry>>();
  entries_ = empty;
}

ColumnMapping::ColumnMapping(std::vector<Entry> entries)
    : entries_(std::make_shared<const std::vector<Entry>>(std::move(entries))) {}

std::optional<int> ColumnMapping::operator[](ActivityField field) const {
  for (const Entry& e : *entries_) {
    if (e.first == field) return e.second;
  }
  return std::nullopt;
}

// From {date 0, type 1}, setting date to 5 gives {date 5, type 1}, setting fee to 3 appends it,
// and passing no index for type leaves {date 0}.
ColumnMapping ColumnMapping::withField(ActivityField field, std::optional<int> index) const {
  std::vector<Entry> out;
  out.reserve(entries_->size() + 1);
  bool found = false;
  for (const Entry& e : *entries_) {
    if (e.first == field) {
      found = true;
      if (index) out.emplace_back(field, *index);
    } else {
      out.push_back(e);
    }
  }
  if (!found && index) out.emplace_back(field, *index);
  return ColumnMapping(std::move(out));
}

ColumnMapping ColumnMapping::withoutFields(const ActivityFieldSet& fields) const {
  // Returning this object rather than an equal copy keeps the entries shared, a difference
  // sharesEntriesWith can see.
  if (fields.empty()) return *this;
  const bool any = std::any_of(entries_->begin(), entries_->end(), [&](const Entry& e) { return fields.contains(e.first); });
  if (!any) return *this;
  std::vector<Entry> out;
  for (const Entry& e : *entries_) {
    if (!fields.contains(e.first)) out.push_back(e);
  }
  return ColumnMapping(std::move(out));
}

// Worked example: " Unit-Price (USD) " is trimmed and lower-cased to "unit-price (usd)" and ends
// as "unit_price_usd".
QString normalizeCsvToken(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  QString s = text.mid(begin, end - begin).toLower();
  if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
  QString out;
  out.reserve(s.size());
  bool inRun = false;
  for (QChar c : s) {
    if (c.isSpace() || c == QLatin1Char('-')) {
      if (!inRun) out.append(QLatin1Char('_'));
      inRun = true;
      continue;
    }
    // A bracket ends the run although it is not copied, so "a ( b" yields "a__b" here and needs
    // the second pass below to become "a_b".
    inRun = false;
    switch (c.unicode()) {
      case '(': case ')': case '[': case ']': case '{': case '}':
        continue;
      default:
        out.append(c);
    }
  }
  // Collapse "_" runs (brackets removed may have joined some).
  QString collapsed;
  collapsed.reserve(out.size());
  for (QChar c : out) {
    if (c == QLatin1Char('_') && !collapsed.isEmpty() && collapsed.back() == QLatin1Char('_')) continue;
    collapsed.append(c);
  }
  // After the collapse at most one "_" is left at each end, so one removal per end is enough.
  if (collapsed.startsWith(QLatin1Char('_'))) collapsed.remove(0, 1);
  if (collapsed.endsWith(QLatin1Char('_'))) collapsed.chop(1);
  return collapsed;
}

}  // namespace cindral::csvimport
