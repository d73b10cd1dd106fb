// The data-health check on a real database file: one seeded defect per
// kind with its exact message, day and key, the ignore list, and the
// boundaries of the age, count and size limits.
#include "features/portfolio/data/health_service.h"

#include <gtest/gtest.h>

#include "features/portfolio/domain/cash_audit.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using db::UnixTime;
using kernel::HealthIssueKind;
using kernel::HealthReport;
using kernel::KernelTime;
using projection::testing::at;
using projection::testing::atTime;
using projection::testing::LedgerDatabase;
using projection::testing::Row;

// Unix seconds as text, ready to be joined into the SQL statements below.
std::string sec(UnixTime t) { return std::to_string(t.seconds()); }

// Adds inserts for the tables the health check reads beyond the base fixture's helpers. Arguments
// are joined straight into the SQL text, so ids and values must not contain a single quote.
class HealthDb : public LedgerDatabase {
 public:
  using LedgerDatabase::LedgerDatabase;
  // The id joins account and seconds, so a midnight and a noon valuation of the same day become
  // two rows. That is how a duplicate day is seeded.
  void valuation(const std::string& account, UnixTime date, const std::string& total = "1") {
    exec("INSERT INTO daily_account_valuation_records (id, account_id, date, account_currency, base_currency, "
         "fx_rate_to_base, cash_balance, investment_market_value, total_value, cost_basis, book_basis, "
         "net_contribution, cash_balance_base, investment_market_value_base, total_value_base, cost_basis_base, "
         "book_basis_base, net_contribution_base, performance_eligible_value_base, value_status, basis_status, "
         "inflow_base, outflow_base, flow_source, calculated_at, updated_at) VALUES ('" +
         account + "@" + sec(date) + "', '" + account + "', " + sec(date) +
         ", 'EUR', 'EUR', '1', '0', '0', '" + total + "', '0', '0', '0', '0', '0', '" + total +
         "', '0', '0', '0', '0', 'ok', 'ok', '0', '0', 'none', 1000, 1000)");
  }
  // Stores the snapshot without contents; position() then attaches assets to it through the same
  // snapshot id.
  void snapshot(const std::string& id, const std::string& account, UnixTime date) {
    exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES ('" + id +
         "', '" + account + "', " + sec(date) + ", 'manual', 1000)");
  }
  void position(const std::string& snapshot, const std::string& asset, const std::string& quantity) {
    exec("INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES ('" + snapshot +
         ":" + asset + "', '" + snapshot + "', '" + asset + "', '" + quantity + "', 'EUR')");
  }
  // The given quantity is stored as both the original and the remaining quantity. It goes in as
  // text, so long decimals keep the exact spelling on which the precision check depends.
  void lot(const std::string& id, const std::string& account, const std::string& asset, const std::string& remaining) {
    exec("INSERT INTO lot_records (id, account_id, asset_id, original_quantity, remaining_quantity, cost_basis_account, "
         "cost_basis_base, currency, acquired_at, created_at, updated_at) VALUES ('" +
         id + "', '" + account + "', '" + asset + "', '" + remaining + "', '" + remaining +
         "', '1', '1', 'EUR', 1000, 1000, 1000)");
  }
  // The source is part of the id as well as a column, so one asset can hold several quotes for the
  // same day. Conflicting exchange rates need exactly that.
  void quoteFrom(const std::string& asset, UnixTime day, const std::string& close, const std::string& source) {
    exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES ('" + asset + source +
         sec(day) + "', '" + asset + "', " + sec(day) + ", '" + close + "', 'EUR', '" + source + "', 1000)");
  }
  // A priced asset with everything a market asset needs.
  void marketAsset(const std::string& id, const std::string& currency = "EUR", const std::string& type = "equity",
                   const std::string& symbol = "") {
    asset(id, currency, type, symbol);
    // Market mode, an asset class and a provider symbol are all filled in, so a test can take one
    // away and get just the finding for that gap.
    exec("UPDATE asset_records SET quote_mode = 'market', asset_class = 'equity', provider_symbol = '" + id +
         "' WHERE id = '" + id + "'");
  }
};

// Flattens an issue into kind, message, account, asset, day and ignore key, with "-" for an empty
// account, asset or day. One string comparison then covers every field, and the key stays last so
// that it can be cut off again.
std::string line(const kernel::HealthIssue& i) {
  return std::string(kernel::healthIssueKindName(i.kind)) + " | " + i.message + " | " + i.accountId.value_or("-") +
         " | " + i.assetId.value_or("-") + " | " + (i.date ? kernel::healthDayKey(*i.date) : "-") + " | " +
         i.ignoreKey();
}
// Keeps the report's order, so comparing the result also checks the order of the findings.
std::vector<std::string> lines(const HealthReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(line(i));
  return out;
}

// 2025-03-10 09:30 local.
KernelTime checkTime() { return KernelTime::localWall(2025, 3, 10, 9, 30); }

// Runs the check at the fixed checkTime(), so ages in the tests do not depend on the machine's
// clock. Negative cash intervals are handed in by the caller and not seeded in the database.
HealthReport runCheck(HealthDb& store, std::unordered_set<std::string> ignored = {},
                      std::vector<kernel::NegativeCashInterval> cash = {}, const std::string& base = "EUR") {
  HealthService service(store.db);
  // Waits for the task here because the service is a local object and must outlive it.
  return cindral::testing::waitTask(service.checkAt(checkTime(), base, std::move(ignored), std::move(cash)));
}

// Every kind from one seeded defect, in the check's order.
void seedDefects(HealthDb& s) {
  s.account("main", "EUR");
  s.account("empty", "EUR");
  s.account("hold", "EUR");
  // This account has no activities. The future snapshot added further down keeps it from being
  // reported as an orphan.
  s.exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'hold'");
  s.account("txn", "EUR");
  s.account("gbp", "GBP");
  s.account("weird", "EUR");
  s.account("broken", "EUR");
  s.account("arr", "EUR");
  // Three shapes of account metadata: an unsupported profile, text that is not JSON, and valid
  // JSON that is an array. The first two give findings with different messages; the array gives
  // none.
  s.exec("UPDATE account_records SET meta_json = '{\"accounting\":{\"costBasisProfile\":\"uk\"}}' WHERE id = 'weird'");
  s.exec("UPDATE account_records SET meta_json = '{not json' WHERE id = 'broken'");
  s.exec("UPDATE account_records SET meta_json = '[1, 2]' WHERE id = 'arr'");
  // None of the three has activities, so being inactive keeps them out of the orphan account
  // findings. The accounting findings still appear for inactive accounts.
  s.exec("UPDATE account_records SET is_active = 0 WHERE id IN ('weird', 'broken', 'arr')");

  s.marketAsset("AAA");
  s.quote("AAA", at(2025, 3, 2), "10", "EUR");  // 8 days old
  s.marketAsset("BBB");                         // no quote
  s.asset("ORPH", "EUR");                       // manual, nothing refers to it
  // Two sources disagree on one day, which gives the rate conflict. That day is also 8 days before
  // the check, so the same pair yields a stale quote and a stale USD rate.
  s.marketAsset("USDEUR", "EUR", "fx", "USD/EUR");
  s.quoteFrom("USDEUR", at(2025, 3, 2), "0.9", "A");
  s.quoteFrom("USDEUR", at(2025, 3, 2), "0.91", "B");
  s.marketAsset("GBPEUR", "EUR", "fx", "GBP/EUR");  // no rate yet
  // In manual mode the pair is not reported for a missing quote. It shows up as an orphan asset
  // instead, and the GBP account finds no rate to EUR.
  s.exec("UPDATE asset_records SET quote_mode = 'manual' WHERE id = 'GBPEUR'");
  s.asset("HOUSE", "EUR");
  s.exec("UPDATE asset_records SET is_alternative = 1 WHERE id = 'HOUSE'");
  s.marketAsset("NOCLS");
  // A class made of spaces counts as missing. The quote from the check day keeps the asset free of
  // quote findings.
  s.exec("UPDATE asset_records SET asset_class = '  ' WHERE id = 'NOCLS'");
  s.quote("NOCLS", at(2025, 3, 10), "1", "EUR");
  // Besides the missing symbol, this asset brings USD into use, so a USD to EUR rate is needed at
  // all.
  s.marketAsset("NOSYM", "USD");
  s.exec("UPDATE asset_records SET provider_symbol = NULL WHERE id = 'NOSYM'");
  s.quote("NOSYM", at(2025, 3, 10), "1", "USD");

  s.activity("buy", "main", "buy", at(2025, 2, 1), "AAA", Row{.quantity = "5", .price = "10", .currency = "EUR"});
  s.activity("bbb", "main", "buy", at(2025, 2, 1), "BBB", Row{.quantity = "1", .price = "1", .currency = "EUR"});
  // The activity refers to HOUSE, so it is reported for its missing valuation and not as an orphan
  // asset.
  s.activity("house", "main", "buy", at(2025, 2, 2), "HOUSE", Row{.quantity = "1", .price = "1", .currency = "EUR"});
  s.activity("gbpfx", "gbp", "deposit", at(2025, 2, 3), std::nullopt, Row{.amount = "1", .currency = "GBP"});
  // A transfer with neither a group nor an external mark is the unpaired case.
  s.activity("lonely", "main", "transfer_in", at(2025, 2, 4), std::nullopt, Row{.amount = "7", .currency = "EUR"});
  // Same account, type, day, amount and currency under two ids: the pair is reported once, with a
  // count of 2 and the id dupA.
  s.activity("dupA", "main", "deposit", at(2025, 3, 3), std::nullopt, Row{.amount = "100", .currency = "EUR"});
  s.activity("dupB", "main", "deposit", at(2025, 3, 3), std::nullopt, Row{.amount = "100", .currency = "EUR"});
  // Later than the 09:30 check but on the same day, so it is no future activity. The next entry,
  // at midnight of 11 March, is one: the limit is the day and not the time.
  s.activity("later", "main", "deposit", atTime(2025, 3, 10, 23, 59), std::nullopt, Row{.amount = "3", .currency = "EUR"});
  s.activity("tomorrow", "main", "deposit", at(2025, 3, 11), std::nullopt, Row{.amount = "4", .currency = "EUR"});
  // The group name is stored with spaces around it and reported as g1. Having a group keeps this
  // transfer out of the unpaired finding; it fails because the group has a single leg.
  s.activity("leg", "main", "transfer_out", at(2025, 2, 5), std::nullopt,
             Row{.amount = "5", .group = " g1 ", .currency = "EUR"});
  // Gives txn an activity, so that its finding is the snapshot in a transaction-mode account and
  // not a missing history.
  s.activity("txnbuy", "txn", "deposit", at(2025, 2, 6), std::nullopt, Row{.amount = "9", .currency = "EUR"});

  // Dated one day after the check, so the snapshot is reported as invalid. Its position is still
  // compared with the lots: 10 AAA against a lot sum of 0 gives the mismatch.
  s.snapshot("snap-future", "hold", at(2025, 3, 11));
  s.position("snap-future", "AAA", "10");
  s.snapshot("snap-txn", "txn", at(2025, 3, 1));
  s.exec("INSERT INTO quote_sync_state_records (asset_id, data_source, error_count, last_error, created_at, updated_at) "
         "VALUES ('AAA', 'YAHOO', 2, 'timeout', 1000, 1000)");
  // The precision finding goes by the length of the stored text, and 41 is the first length
  // reported; the limits test shows that 40 passes.
  s.lot("huge", "main", "AAA", "0.000000000000000000000000000000000000001");  // 41 characters

  // The days 1, 2, 5 and 6 March leave the 3rd and 4th missing, which is one gap of 2 days. The
  // extra row at noon on the 5th makes that day a duplicate, and the latest day, the 6th, is 4
  // days old and so stale.
  s.valuation("main", at(2025, 3, 1));
  s.valuation("main", at(2025, 3, 2));
  s.valuation("main", at(2025, 3, 5));
  s.valuation("main", at(2025, 3, 6));
  s.valuation("main", atTime(2025, 3, 5, 12));
  // A failed version of 2 above the stored version 1 marks the projection as stale.
  s.exec("INSERT INTO projection_state_records (scope, version, failed_version, updated_at) "
         "VALUES ('@cache', 1, 2, 1000)");

  s.exec("INSERT INTO taxonomy_records (id, name, kind, created_at, updated_at) VALUES ('tx', 'Classes', 'asset_class', 1000, 1000)");
  s.exec("INSERT INTO taxonomy_category_records (id, taxonomy_id, name, created_at, updated_at) VALUES "
         "('c1', 'tx', 'One', 1000, 1000), ('c2', 'tx', 'Two', 1000, 1000), ('gone', 'tx', 'Gone', 1000, 1000)");
  // The two updates make c1 and c2 each other's parent, a cycle of two. They run after the insert,
  // when both rows exist.
  s.exec("UPDATE taxonomy_category_records SET parent_id = 'c2' WHERE id = 'c1'");
  s.exec("UPDATE taxonomy_category_records SET parent_id = 'c1' WHERE id = 'c2'");
  // The row stays in the table with a deletion time, so the assignment of BBB below points at a
  // category that exists but counts as deleted.
  s.exec("UPDATE taxonomy_category_records SET deleted_at = 1000 WHERE id = 'gone'");
  s.exec("INSERT INTO taxonomy_records (id, name, kind, created_at, updated_at) VALUES ('tx2', 'Regions', 'region', 1000, 1000)");
  // A category that is its own parent is the shortest cycle. It sits in a second taxonomy because
  // cycles are reported once per taxonomy.
  s.exec("INSERT INTO taxonomy_category_records (id, taxonomy_id, parent_id, name, created_at, updated_at) VALUES "
         "('self', 'tx2', 'self', 'Self', 1000, 1000)");
  // Every seeded asset except BBB gets a live assignment, so the missing-taxonomy finding names
  // BBB alone.
  for (const char* asset : {"AAA", "ORPH", "USDEUR", "GBPEUR", "HOUSE", "NOCLS", "NOSYM"}) {
    s.exec(std::string("INSERT INTO asset_taxonomy_assignment_records (id, asset_id, taxonomy_id, category_id, source, "
                       "created_at, updated_at) VALUES ('as-") +
           asset + "', '" + asset + "', 'tx', 'c1', 'manual', 1000, 1000)");
  }
  // An assignment to a deleted category does not count as one: BBB is reported both for the broken
  // reference and for having no assignment.
  s.exec("INSERT INTO asset_taxonomy_assignment_records (id, asset_id, taxonomy_id, category_id, source, created_at, "
         "updated_at) VALUES ('as-bad', 'BBB', 'tx', 'gone', 'manual', 1000, 1000)");
}

// Matches account main of the seeded data. The lowest balance is printed without its trailing
// zero, as -120.5, and the latest balance does not appear in the message.
kernel::NegativeCashInterval negativeInterval() {
  kernel::NegativeCashInterval i;
  i.accountId = "main";
  i.currency = "EUR";
  i.start = kernel::KernelDate::fromCivil(2025, 2, 4);
  i.lowestBalance = Decimal::parse("-120.50");
  i.latestBalance = Decimal::parse("-3");
  i.lowestDay = i.start;
  return i;
}

// One line per finding, in the order of the report. Asset quote findings are grouped by asset and
// sorted by displayed name, so staleQuote and missingQuote alternate. The last field is the ignore
// key: many are kind, account, asset and day joined by bars, while others have a form of their
// own, such as valuation-gap with the first missing day. Changing a key's form would make keys
// already ignored stop matching.
const std::vector<std::string> kExpected{
    "staleQuote | AAA 最新行情 2025-03-02 已超过 7 天 | - | AAA | 2025-03-02 | staleQuote||AAA|2025-03-02",
    "missingQuote | BBB 没有行情 | - | BBB | - | missingQuote||BBB|",
    "orphanAsset | GBP/EUR 没有活动或行情引用 | - | GBPEUR | - | orphanAsset||GBPEUR|",
    "orphanAsset | ORPH 没有活动或行情引用 | - | ORPH | - | orphanAsset||ORPH|",
    "staleQuote | USD/EUR 最新行情 2025-03-02 已超过 7 天 | - | USDEUR | 2025-03-02 | staleQuote||USDEUR|2025-03-02",
    "fxConflict | USD/EUR 在 2025-03-02 存在多个冲突汇率 0.9 / 0.91 | - | USDEUR | 2025-03-02 | fxConflict||USDEUR|2025-03-02",
    "staleAccount | Account main 最新估值 2025-03-06 已超过 3 天 | main | - | 2025-03-06 | staleAccount|main||2025-03-06",
    "orphanAccount | Account empty 没有活动记录 | empty | - | - | orphanAccount|empty||",
    "unpairedTransfer | 转账 lonely 未配对且未标记为外部 | main | - | 2025-02-04 | unpairedTransfer|main||2025-02-04",
    "futureActivity | 活动 tomorrow 的日期晚于今天 | main | - | 2025-03-11 | futureActivity|main||2025-03-11",
    "duplicateActivity | 疑似重复活动 2 条（dupA） | main | - | 2025-03-03 | duplicateActivity|main||2025-03-03",
    "unsupportedAccounting | Account weird 使用了不支持的会计配置 | weird | - | - | unsupportedAccounting|weird||",
    "unsupportedAccounting | Account broken 的 account meta JSON 无法解析 | broken | - | - | unsupportedAccounting|broken||",
    "staleAlternativeValuation | HOUSE 是另类资产但没有估值 | - | HOUSE | - | staleAlternativeValuation||HOUSE|",
    "missingClassification | NOCLS 缺少资产分类 | - | NOCLS | - | missingClassification||NOCLS|",
    "missingProviderSymbol | NOSYM 没有 provider symbol 或首选数据源 | - | NOSYM | - | missingProviderSymbol||NOSYM|",
    "quoteSyncFailure | 行情同步失败 2 次：timeout | - | AAA | - | quoteSyncFailure||AAA|",
    "invalidSnapshotDate | 持仓快照 2025-03-11 晚于今天，已标记为无效 | hold | - | 2025-03-11 | invalidSnapshotDate|hold||2025-03-11",
    "precisionAnomaly | 派生数据存在 41 位小数/超大 Decimal，建议重建投影 | - | - | - | precisionAnomaly|||",
    "lotVsSnapshotMismatch | Account hold · AAA lot 数量 0 与快照数量 10 不一致 | hold | AAA | - | lotVsSnapshotMismatch|hold|AAA|",
    "valuationGap | 账户 main 在 2025-03-05 有 2 条重复估值 | main | - | 2025-03-05 | valuation-duplicate:main:2025-03-05",
    "valuationGap | 账户 main 在 2025-03-02 至 2025-03-05 之间缺少 2 天估值 | main | - | 2025-03-03 | valuation-gap:main:2025-03-03",
    "projectionStale | 投影 @cache 失败或落后（v1 / 失败 v2） | - | - | - | projection:@cache",
    "transferGroupInvalid | 转账分组 g1 无效：腿数为 1 | main | - | 2025-02-05 | transfer:g1",
    "fxMissing | GBP → EUR 没有汇率行情 | - | - | - | fx-missing:GBP",
    "fxStale | USD → EUR 汇率已 8 天未更新 | - | - | 2025-03-02 | fx-stale:USD",
    "trackingModeMismatch | Account txn 是交易模式，但存在持仓快照 | txn | - | - | trackingModeMismatch|txn||",
    "orphanTaxonomyAssignment | BBB 的分类归属引用了已删除的体系或分类项 | - | BBB | - | taxonomy-orphan:as-bad",
    "missingTaxonomy | BBB 还没有任何分类归属 | - | BBB | - | taxonomy-missing:BBB",
    "taxonomyCycle | 分类体系 tx 存在循环层级 | - | - | - | taxonomy-cycle:tx",
    "taxonomyCycle | 分类体系 tx2 存在循环层级 | - | - | - | taxonomy-cycle:tx2",
    "negativeCash | Account main 现金自 2025-02-04 起为负 （最低 -120.5 EUR） | main | - | 2025-02-04 | negative_cash|main|2025-02-04",
};

// Compares the whole report, so an additional, missing or reordered finding fails the test just as
// a changed message does.
TEST(HealthServiceTest, FixtureReportsEveryKindInCheckOrder) {
  QTemporaryDir dir;
  HealthDb store(dir.path());
  seedDefects(store);
  const HealthReport report = runCheck(store, {}, {negativeInterval()});
  EXPECT_EQ(report.checkedAt, checkTime());
  EXPECT_EQ(lines(report), kExpected);

  std::set<HealthIssueKind> kinds;
  for (const auto& i : report.issues) kinds.insert(i.kind);
  // Ties the seeded data to the list of kinds: a kind added without a seeded defect leaves the set
  // too small and fails here.
  EXPECT_EQ(kinds.size(), kernel::kHealthIssueKindCount);
}

TEST(HealthServiceTest, IgnoredKeysAreLeftOut) {
  QTemporaryDir dir;
  HealthDb store(dir.path());
  seedDefects(store);
  // Four keys belong to seeded findings, in both bar and colon forms and including the cash
  // interval passed in from outside. The fifth matches nothing and must have no effect.
  const std::unordered_set<std::string> ignored{"valuation-gap:main:2025-03-03", "missingQuote||BBB|",
                                                "negative_cash|main|2025-02-04", "fx-stale:USD", "no-longer-found"};
  const HealthReport report = runCheck(store, ignored, {negativeInterval()});
  std::vector<std::string> expected;
  for (const auto& l : kExpected) {
    // Takes what follows the last " | ". The keys contain bars but no spaces around them, so the
    // last separator is the one before the key.
    const std::string key = l.substr(l.rfind(" | ") + 3);
    if (!ignored.contains(key)) expected.push_back(l);
  }
  // Makes sure the four keys really occur in the expected lines; a mistyped key would otherwise
  // remove nothing and go unnoticed.
  EXPECT_EQ(expected.size(), kExpected.size() - 4);
  EXPECT_EQ(lines(report), expected);  // the duplicate day of the same account stays
}

// Filters by kind but keeps the report's order; the order of the kinds argument plays no part.
std::vector<std::string> linesOf(const HealthReport& r, std::initializer_list<HealthIssueKind> kinds) {
  std::vector<std::string> out;
  for (const auto& i : r.issues)
    if (std::find(kinds.begin(), kinds.end(), i.kind) != kinds.end()) out.push_back(line(i));
  return out;
}

// Puts data on both sides of each limit and reads the report by kind. Findings that the setup
// causes on the side, such as missing classifications, need not be listed.
TEST(HealthServiceTest, LimitsAndTheirBoundaries) {
  QTemporaryDir dir;
  HealthDb s(dir.path());
  // Quotes 7 and 8 days old.
  s.marketAsset("Q7");
  // 3 March is exactly 7 days before the check and still fresh; 2 March is 8 days and stale.
  s.quote("Q7", at(2025, 3, 3), "1", "EUR");
  s.marketAsset("Q8");
  s.quote("Q8", at(2025, 3, 2), "1", "EUR");
  // Valuations 3 and 4 days old.
  for (const char* id : {"V3", "V4"}) s.account(id, "EUR");
  s.valuation("V3", at(2025, 3, 7));
  s.valuation("V4", at(2025, 3, 6));
  // Rates 7 and 8 days old; of two matching pairs the later rate decides.
  s.account("chf", "CHF");
  s.account("jpy", "JPY");
  s.account("sek", "SEK");
  s.marketAsset("CHFEUR", "EUR", "fx", "CHF/EUR");
  s.quote("CHFEUR", at(2025, 3, 3), "1", "EUR");
  // The pair is written in lower case and must still serve JPY; without that match the finding
  // would be a missing rate, not a stale one.
  s.marketAsset("JPYEUR", "EUR", "fx", "jpy/eur");
  s.quote("JPYEUR", at(2025, 3, 2), "1", "EUR");
  s.marketAsset("SEKEUR", "EUR", "fx", "SEK/EUR");
  // The direct pair is from January, but the reverse pair below has a rate from 8 March. Either
  // direction counts, so SEK is not stale as a currency, while the SEK/EUR asset itself still has
  // a stale quote.
  s.quote("SEKEUR", at(2025, 1, 2), "1", "EUR");
  s.marketAsset("EURSEK", "SEK", "fx", "EUR/SEK");
  s.quote("EURSEK", at(2025, 3, 8), "1", "SEK");
  // Holdings-mode accounts with 5 and 6 activities and no snapshot; a
  // tracking mode stored with spaces and capitals is still holdings.
  s.account("H5", "EUR");
  s.account("H6", "EUR");
  s.account("HS", "EUR");
  s.exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id IN ('H5', 'H6')");
  s.exec("UPDATE account_records SET tracking_mode = ' Holdings ' WHERE id = 'HS'");
  // H6 gets six deposits and H5 five. Each falls on its own day, from 1 to 6 January, so none of
  // them looks like a duplicate.
  for (int n = 0; n < 6; ++n) {
    const std::string d = std::to_string(n);
    s.activity("h6-" + d, "H6", "deposit", at(2025, 1, 1 + n), std::nullopt, Row{.amount = "1", .currency = "EUR"});
    if (n < 5) s.activity("h5-" + d, "H5", "deposit", at(2025, 1, 1 + n), std::nullopt, Row{.amount = "1", .currency = "EUR"});
  }
  // Lots against the snapshot: within 0.00000001 and just beyond.
  s.account("L", "EUR");
  s.exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'L'");
  s.activity("l-act", "L", "deposit", at(2025, 1, 1), std::nullopt, Row{.amount = "1", .currency = "EUR"});
  // With 99 against a lot sum of 1, this older snapshot would give a mismatch for Q7. None is
  // expected, because the newest snapshot is the one compared.
  s.snapshot("snap-old", "L", at(2025, 2, 1));
  s.position("snap-old", "Q7", "99");
  s.snapshot("snap-new", "L", at(2025, 3, 1));
  // Differs from the lot of 1 by exactly 0.00000001, which is still accepted.
  s.position("snap-new", "Q7", "1.00000001");
  s.position("snap-new", "Q8", "1");
  s.lot("l1", "L", "Q7", "1");
  s.lot("l2", "L", "Q8", "0.5");
  // The two Q8 lots add up to 1.000000011 against 1 in the snapshot. The difference of 0.000000011
  // is just over the tolerance, and the message shows the sum, so lots are added before comparing.
  s.lot("l3", "L", "Q8", "0.500000011");
  s.lot("long", "V3", "Q7", "0.00000000000000000000000000000000000001");  // 40 characters
  // Transfer groups.
  const auto leg = [&](const std::string& id, const std::string& account, const std::string& type, const char* group,
                       const char* amount, const char* currency = "EUR", const char* subtype = nullptr) {
    s.activity(id, account, type, at(2025, 2, 10), std::nullopt,
               Row{.amount = amount, .group = group, .subtype = subtype, .currency = currency});
  };
  // Both legs come in, so the group lacks an outgoing side.
  leg("d1", "V3", "transfer_in", "dir", "5");
  leg("d2", "V4", "transfer_in", "dir", "5");
  // The directions and amounts fit, but both legs are in one account without conversion subtypes.
  leg("s1", "V3", "transfer_out", "same", "5");
  leg("s2", "V3", "transfer_in", "same", "5");
  // Two accounts and opposite directions, so the amounts 5 and 6 are what makes this group
  // invalid.
  leg("a1", "V3", "transfer_out", "amount", "5");
  leg("a2", "V4", "transfer_in", "amount", "6");
  // One account and unequal amounts, yet valid: the conversion subtypes allow both, since the legs
  // are in different currencies.
  leg("c1", "V3", "withdrawal", "conv", "5", "EUR", "conversion_out");
  leg("c2", "V3", "deposit", "conv", "6", "USD", "conversion_in");
  // An ordinary pair that satisfies every rule and must give no finding.
  leg("o1", "V3", "transfer_out", "ok", "5");
  leg("o2", "V4", "transfer_in", "ok", "5");

  const HealthReport report = runCheck(s);
  // The order follows the displayed symbol with capitals before lower case, which puts jpy/eur
  // last although it was added before SEK/EUR.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::staleQuote}),
            (std::vector<std::string>{
                "staleQuote | Q8 最新行情 2025-03-02 已超过 7 天 | - | Q8 | 2025-03-02 | staleQuote||Q8|2025-03-02",
                "staleQuote | SEK/EUR 最新行情 2025-01-02 已超过 7 天 | - | SEKEUR | 2025-01-02 | staleQuote||SEKEUR|2025-01-02",
                "staleQuote | jpy/eur 最新行情 2025-03-02 已超过 7 天 | - | JPYEUR | 2025-03-02 | staleQuote||JPYEUR|2025-03-02",
            }));
  EXPECT_EQ(linesOf(report, {HealthIssueKind::staleAccount}),
            std::vector<std::string>{
                "staleAccount | Account V4 最新估值 2025-03-06 已超过 3 天 | V4 | - | 2025-03-06 | staleAccount|V4||2025-03-06"});
  // CHF at 7 days passes, JPY at 8 does not, and SEK is covered by its reverse pair.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::fxStale, HealthIssueKind::fxMissing}),
            std::vector<std::string>{"fxStale | JPY → EUR 汇率已 8 天未更新 | - | - | 2025-03-02 | fx-stale:JPY"});
  // H5 and H6 both lack a snapshot. Five activities are tolerated in a holdings account, and the
  // sixth adds the mode mismatch.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::orphanAccount, HealthIssueKind::trackingModeMismatch}),
            (std::vector<std::string>{
                "orphanAccount | Account chf 没有活动记录 | chf | - | - | orphanAccount|chf||",
                "orphanAccount | Account jpy 没有活动记录 | jpy | - | - | orphanAccount|jpy||",
                "orphanAccount | Account sek 没有活动记录 | sek | - | - | orphanAccount|sek||",
                "orphanAccount | Account H5 是持仓模式账户，但没有持仓快照 | H5 | - | - | orphanAccount|H5||",
                "orphanAccount | Account H6 是持仓模式账户，但没有持仓快照 | H6 | - | - | orphanAccount|H6||",
                "orphanAccount | Account HS 是持仓模式账户，但没有持仓快照 | HS | - | - | orphanAccount|HS||",
                "trackingModeMismatch | Account H6 是持仓模式，但有 6 条活动且没有快照 | H6 | - | - | trackingModeMismatch|H6||",
            }));
  // Q7 lies within the tolerance and the 40-character lot within the length limit, so Q8 is the
  // one line left.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::lotVsSnapshotMismatch, HealthIssueKind::precisionAnomaly}),
            std::vector<std::string>{"lotVsSnapshotMismatch | Account L · Q8 lot 数量 1.000000011 与快照数量 1 不一致 | L | "
                                     "Q8 | - | lotVsSnapshotMismatch|L|Q8|"});
  // Groups appear in the order in which they were stored, not by name: "amount" comes last.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::transferGroupInvalid}),
            (std::vector<std::string>{
                "transferGroupInvalid | 转账分组 dir 无效：方向不是一出一入 | V3 | - | 2025-02-10 | transfer:dir",
                "transferGroupInvalid | 转账分组 same 无效：同账户转账未使用换汇标记 | V3 | - | 2025-02-10 | transfer:same",
                "transferGroupInvalid | 转账分组 amount 无效：两条腿金额不一致 | V3 | - | 2025-02-10 | transfer:amount",
            }));
  // No taxonomy yet: no taxonomy findings at all.
  EXPECT_TRUE(linesOf(report, {HealthIssueKind::missingTaxonomy}).empty());
}


// The check reads quotes and valuations in their own shapes: the latest live
// day per asset whatever the insertion order, FX closes only of days with
// several sources, valuation days only.
TEST(HealthServiceTest, QuoteAndValuationReadsKeepTheirFindings) {
  QTemporaryDir dir;
  HealthDb s(dir.path());
  // The latest live quote is neither the last inserted nor the greatest day.
  s.marketAsset("LATE");
  s.quoteFrom("LATE", at(2025, 3, 1), "5", "A");
  s.quoteFrom("LATE", at(2025, 3, 9), "6", "A");
  s.quoteFrom("LATE", at(2025, 2, 1), "4", "A");
  // Deleting the quote of 9 March makes 1 March the latest live day. It is 9 days old, so LATE is
  // stale; counting the deleted row would make it fresh.
  s.exec("UPDATE quote_records SET deleted_at = 2000 WHERE asset_id = 'LATE' AND day = " + sec(at(2025, 3, 9)));
  // Only deleted quotes: no quote at all.
  s.marketAsset("GONE");
  s.quoteFrom("GONE", at(2025, 3, 9), "1", "A");
  // With every quote deleted the asset is reported as having no quote, not as having an old one.
  s.exec("UPDATE quote_records SET deleted_at = 2000 WHERE asset_id = 'GONE'");
  // Several sources a day, days stored out of order; equal values in other
  // spellings count once, a deleted source not at all.
  s.marketAsset("USDEUR", "EUR", "fx", "USD/EUR");
  // Closes are listed in stored order, so this day reads 0.71 / 0.7 and not sorted by value.
  s.quoteFrom("USDEUR", at(2025, 3, 5), "0.71", "B");
  s.quoteFrom("USDEUR", at(2025, 3, 5), "0.7", "A");
  s.quoteFrom("USDEUR", at(2025, 3, 8), "0.92", "C");
  s.quoteFrom("USDEUR", at(2025, 3, 8), "0.9", "A");
  // Equal to the 0.92 of source C, so the four sources of this day yield three values: 0.92 / 0.9
  // / 0.91.
  s.quoteFrom("USDEUR", at(2025, 3, 8), "0.920", "B");
  s.quoteFrom("USDEUR", at(2025, 3, 8), "0.91", "D");
  // 1 and 1.0 are the same number, so this day has two sources but no conflict.
  s.quoteFrom("USDEUR", at(2025, 3, 7), "1", "A");
  s.quoteFrom("USDEUR", at(2025, 3, 7), "1.0", "B");
  s.quoteFrom("USDEUR", at(2025, 3, 6), "0.8", "A");
  s.quoteFrom("USDEUR", at(2025, 3, 6), "0.81", "B");
  s.quoteFrom("USDEUR", at(2025, 3, 4), "0.6", "A");
  // Leaves 0.8 as the one live close on 6 March, so that day has no conflict either.
  s.exec("UPDATE quote_records SET deleted_at = 2000 WHERE asset_id = 'USDEUR' AND source = 'B' AND day = " +
         sec(at(2025, 3, 6)));
  // Another pair on the same days from one source each: no conflict.
  s.marketAsset("GBPEUR", "EUR", "fx", "GBP/EUR");
  // The closes 1.2 and 1.1 belong to different days. Grouping by asset without the day, or by day
  // without the asset, would report conflicts that do not exist.
  s.quoteFrom("GBPEUR", at(2025, 3, 8), "1.2", "A");
  s.quoteFrom("GBPEUR", at(2025, 3, 5), "1.1", "A");
  // Valuations stored out of day order, of two accounts interleaved.
  s.account("V", "EUR");
  s.account("W", "EUR");
  // Once sorted, V has the days 1, 3 and 5 March and so two gaps of one day each. W has the 8th
  // and 9th with no gap. Reading the rows in stored order or mixing the accounts would give other
  // gaps.
  s.valuation("V", at(2025, 3, 5));
  s.valuation("W", at(2025, 3, 9));
  s.valuation("V", at(2025, 3, 1));
  s.valuation("V", at(2025, 3, 3));
  s.valuation("W", at(2025, 3, 8));

  const HealthReport report = runCheck(s);
  // The conflict of 8 March comes before that of 5 March although it was stored later: newer days
  // are listed first.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::staleQuote, HealthIssueKind::missingQuote, HealthIssueKind::fxConflict}),
            (std::vector<std::string>{
                "missingQuote | GONE 没有行情 | - | GONE | - | missingQuote||GONE|",
                "staleQuote | LATE 最新行情 2025-03-01 已超过 7 天 | - | LATE | 2025-03-01 | staleQuote||LATE|2025-03-01",
                "fxConflict | USD/EUR 在 2025-03-08 存在多个冲突汇率 0.92 / 0.9 / 0.91 | - | USDEUR | 2025-03-08 | "
                "fxConflict||USDEUR|2025-03-08",
                "fxConflict | USD/EUR 在 2025-03-05 存在多个冲突汇率 0.71 / 0.7 | - | USDEUR | 2025-03-05 | "
                "fxConflict||USDEUR|2025-03-05",
            }));
  // V's latest day is the 5th, 5 days before the check, although its last stored row is the 3rd. W
  // is 1 day old and has no finding.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::staleAccount, HealthIssueKind::valuationGap}),
            (std::vector<std::string>{
                "staleAccount | Account V 最新估值 2025-03-05 已超过 3 天 | V | - | 2025-03-05 | staleAccount|V||2025-03-05",
                "valuationGap | 账户 V 在 2025-03-01 至 2025-03-03 之间缺少 1 天估值 | V | - | 2025-03-02 | "
                "valuation-gap:V:2025-03-02",
                "valuationGap | 账户 V 在 2025-03-03 至 2025-03-05 之间缺少 1 天估值 | V | - | 2025-03-04 | "
                "valuation-gap:V:2025-03-04",
            }));
  // Accounts and assets here are all in EUR, the base currency, and both pairs have a live rate
  // from 8 March, so no currency finding is due.
  EXPECT_EQ(linesOf(report, {HealthIssueKind::fxStale, HealthIssueKind::fxMissing}), std::vector<std::string>{});
}

}  // namespace
}  // namespace cindral::portfolio
