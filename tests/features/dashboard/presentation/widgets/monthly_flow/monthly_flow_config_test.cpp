/*
 * Checks how stored monthly flow props become a MonthlyFlowConfig and are written back, how the
 * stored account source is resolved, and how an amount and its target become a percent label and a
 * tier. Reading is lenient: a value of the wrong type or out of range falls back to its default
 * instead of failing, so the tables pair odd stored values with what is read. Writing is strict,
 * with a fixed set of keys in a fixed order. The English texts are installed once for the whole
 * program before the first test runs.
 */
#include "features/dashboard/domain/monthly_flow_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::dashboard {
namespace {

// Every test of this program reads the English texts (the view tests put
// them back after switching languages).
class MonthlyFlowEnglishTexts : public ::testing::Environment {
 public:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
};
// Registration has to happen before the tests are run, and the initializer of a global does that
// without a main function here. GoogleTest takes ownership of the environment, so nothing deletes
// it; the pointer exists only to make the call happen.
const auto* const kMonthlyFlowEnglishTexts = ::testing::AddGlobalTestEnvironment(new MonthlyFlowEnglishTexts);

using json = nlohmann::ordered_json;
using C = MonthlyFlowChart;

TEST(MonthlyFlowConfigTest, EmptyPropsReadAsDefaultsAndWriteTheDefaultProps) {
  // An empty object and three values that are not objects at all must read the same way, without
  // an exception.
  for (const char* props : {"{}", "null", "[]", "\"text\""}) {
    SCOPED_TRACE(props);
    const MonthlyFlowConfig c = MonthlyFlowConfig::fromProps(json::parse(props));
    EXPECT_TRUE(c.showTitle);
    EXPECT_EQ(c.charts, (std::vector<C>{C::netWorth, C::limit}));
    EXPECT_EQ(c.limitAmount, Decimal(250000));
    EXPECT_FALSE(c.displayCurrency.has_value());
    EXPECT_EQ(c.toProps(), defaultMonthlyFlowProps());
  }
  // Exactly four keys in this order; the limit a floating-point number.
  EXPECT_EQ(defaultMonthlyFlowProps().dump(),
            R"({"showTitle":true,"charts":["net_worth","limit"],"limitAmount":250000.0,"displayCurrency":null})");
  json first = defaultMonthlyFlowProps();
  // Adding a key to one result must not show up in the next call, so callers may extend the props
  // they get.
  first["x"] = 1;
  EXPECT_FALSE(defaultMonthlyFlowProps().contains("x"));
}

TEST(MonthlyFlowConfigTest, ShowTitleIsOffOnlyForTheBooleanFalse) {
  const struct {
    const char* value;
    bool shown;
  } cases[] = {{"false", false}, {"true", true}, {"\"false\"", true}, {"0", true}, {"null", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Only a real boolean false hides the title. The text "false" and the number 0 are other types
    // and leave it shown.
    EXPECT_EQ(MonthlyFlowConfig::fromProps(json{{"showTitle", json::parse(c.value)}}).showTitle, c.shown);
  }
}

TEST(MonthlyFlowConfigTest, ChartsReadStorageNamesOnceInStoredOrder) {
  // This is the default, and the cases come back to it when no entry can be read. One readable
  // entry is enough to avoid that: [null, "net_worth", 3, "bogus"] gives the net worth chart
  // alone.
  const std::vector<C> both{C::netWorth, C::limit};
  const struct {
    const char* charts;
    std::vector<C> read;
  } cases[] = {
      {R"(["limit", " limit "])", {C::limit}},
      {R"(["limit", "net_worth"])", {C::limit, C::netWorth}},
      {R"([null, "net_worth", 3, "bogus"])", {C::netWorth}},
      {R"(["netWorth"])", both},  // the value name is not the storage name
      {R"(["LIMIT"])", both},
      {R"([])", both},
      {R"("limit")", both},
      {R"({"limit": true})", both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charts);
    const MonthlyFlowConfig config = MonthlyFlowConfig::fromProps(json{{"charts", json::parse(c.charts)}});
    // Names are trimmed before they are compared, so " limit " counts as a repeat of "limit" and
    // is dropped. Case is not adjusted, so "LIMIT" is unknown.
    EXPECT_EQ(config.charts, c.read);
  }
  // The stored order is written back.
  EXPECT_EQ(MonthlyFlowConfig::fromProps(json::parse(R"({"charts": ["limit", "net_worth"]})")).toProps()["charts"],
            json::parse(R"(["limit", "net_worth"])"));
}

TEST(MonthlyFlowConfigTest, LimitReadsNumbersAndGroupedTextAboveZero) {
  const struct {
    const char* value;
    const char* read;
  } cases[] = {
      {"\"12,500\"", "12500"}, {"\" 1,000.25 \"", "1000.25"}, {"1000.5", "1000.5"}, {"0.1", "0.1"},
      {"42", "42"},            {"0", "250000"},              {"-5", "250000"},     {"\"-1\"", "250000"},
      {"\"abc\"", "250000"},   {"true", "250000"},           {"null", "250000"},   {"[1]", "250000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Texts are trimmed and lose their grouping commas, so "12,500" reads as 12500. The number 0.1
    // has to equal the decimal 0.1 exactly, not the longer binary value of the double. A boolean
    // does not count as a number, and zero or less gives the default.
    EXPECT_EQ(MonthlyFlowConfig::fromProps(json{{"limitAmount", json::parse(c.value)}}).limitAmount,
              Decimal::parse(c.read));
  }
  // Written as a JSON number, never a text.
  MonthlyFlowConfig c;
  c.limitAmount = Decimal(12500);
  // Even a whole limit is written as a floating-point number, so 12500 is stored as 12500.0, in
  // line with the default props.
  EXPECT_TRUE(c.toProps()["limitAmount"].is_number_float());
  EXPECT_EQ(MonthlyFlowConfig::fromProps(c.toProps()).limitAmount, Decimal(12500));
}

TEST(MonthlyFlowConfigTest, DisplayCurrencyKeyPresenceBeatsTheLegacyKey) {
  const struct {
    const char* props;
    std::optional<std::string> read;
  } cases[] = {
      {R"({"limitCurrency": " hkd "})", "HKD"},
      {R"({"displayCurrency": null, "limitCurrency": "HKD"})", std::nullopt},
      {R"({"displayCurrency": "   ", "limitCurrency": "HKD"})", std::nullopt},
      {R"({"displayCurrency": " eur", "limitCurrency": "HKD"})", "EUR"},
      {R"({"limitCurrency": null})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    // The older limitCurrency counts only when displayCurrency is absent. A displayCurrency of
    // null or blanks is a choice to follow the base currency, so HKD beside it is ignored. Codes
    // are trimmed and put in upper case.
    EXPECT_EQ(MonthlyFlowConfig::fromProps(json::parse(c.props)).displayCurrency, c.read);
  }
}

TEST(MonthlyFlowConfigTest, ChartModes) {
  EXPECT_EQ(chartsOf(MonthlyFlowChartMode::both), (std::vector<C>{C::netWorth, C::limit}));
  EXPECT_EQ(chartsOf(MonthlyFlowChartMode::netWorth), (std::vector<C>{C::netWorth}));
  EXPECT_EQ(chartsOf(MonthlyFlowChartMode::limit), (std::vector<C>{C::limit}));
  // The mode does not keep the order: limit before net worth becomes both, and chartsOf(both) puts
  // net worth first again.
  EXPECT_EQ(monthlyFlowChartModeFromCharts({C::limit, C::netWorth}), MonthlyFlowChartMode::both);
  EXPECT_EQ(monthlyFlowChartModeFromCharts({C::netWorth}), MonthlyFlowChartMode::netWorth);
  EXPECT_EQ(monthlyFlowChartModeFromCharts({C::limit}), MonthlyFlowChartMode::limit);
  // An empty list has no mode of its own and reads as limit.
  EXPECT_EQ(monthlyFlowChartModeFromCharts({}), MonthlyFlowChartMode::limit);
}

TEST(MonthlyFlowConfigTest, DataSourceReading) {
  const struct {
    const char* stored;
    bool all;
    std::vector<std::string> ids;
  } cases[] = {
      {"null", true, {}},
      {R"("not json")", true, {}},
      {R"("{\"kind\": \"accounts\", \"accountIds\": [\"b\"]}")", false, {"b"}},
      {R"({"kind": "assets", "accountIds": ["a"]})", true, {}},
      {R"({"kind": "accounts", "all": true, "accountIds": ["a"]})", true, {}},
      {R"({"kind": "accounts", "all": false})", true, {}},
      {R"({"kind": "accounts", "accountIds": [" b ", "a", "b", "", null]})", false, {"a", "b"}},
      {R"({"accountIds": []})", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Unreadable sources, and sources without an id list, mean all accounts, but an empty list is
    // a choice of none. Ids are trimmed, freed of blanks and repeats, and sorted: " b ", "a", "b"
    // gives a, b. A text that itself holds JSON is parsed once more.
    const MonthlyFlowDataSource s = resolveMonthlyFlowDataSource(json::parse(c.stored));
    EXPECT_EQ(s.all, c.all);
    EXPECT_EQ(s.accountIds, c.ids);
  }
}

TEST(MonthlyFlowRatioTest, RatioLabelAndTier) {
  // There is no ratio without a target above zero or when either side is missing. The label then
  // shows "--" and not 0%, which is a real result.
  EXPECT_FALSE(monthlyFlowRatio(Decimal(10), Decimal(0)));
  EXPECT_FALSE(monthlyFlowRatio(Decimal(10), Decimal(-3)));
  EXPECT_FALSE(monthlyFlowRatio(Decimal(10), std::nullopt));
  EXPECT_FALSE(monthlyFlowRatio(std::nullopt, Decimal(10)));
  EXPECT_EQ(monthlyFlowPercentLabel(std::nullopt), "--");

  const struct {
    const char* amount;
    const char* target;
    const char* label;
    MonthlyFlowTier tier;
  } cases[] = {
      {"3500", "9000", "39%", MonthlyFlowTier::safe},
      {"150000", "250000", "60%", MonthlyFlowTier::warning},
      {"1", "2", "50%", MonthlyFlowTier::warning},
      {"4", "5", "80%", MonthlyFlowTier::danger},
      {"1", "8", "13%", MonthlyFlowTier::safe},  // 12.5 rounds away from zero
      {"3", "2", "150%", MonthlyFlowTier::danger},
      {"145", "1000", "15%", MonthlyFlowTier::safe},  // 0.145 is below it as a double
      {"0", "100", "0%", MonthlyFlowTier::safe},
      {"0.4999", "1", "50%", MonthlyFlowTier::safe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + "/" + c.target);
    const auto r = monthlyFlowRatio(Decimal::parse(c.amount), Decimal::parse(c.target));
    ASSERT_TRUE(r);
    EXPECT_EQ(monthlyFlowPercentLabel(r), c.label);
    // The tier is taken from the unrounded ratio, with warning starting at exactly 0.5 and danger
    // by 0.8. So 0.4999 is labelled 50% but is still safe, while 1 of 2 has the same label and is
    // a warning.
    EXPECT_EQ(monthlyFlowTier(*r), c.tier);
  }
  // A third is not a terminating decimal: still the nearest double.
  EXPECT_DOUBLE_EQ(*monthlyFlowRatio(Decimal(1), Decimal(3)), 1.0 / 3.0);
}

}  // namespace
}  // namespace cindral::dashboard
