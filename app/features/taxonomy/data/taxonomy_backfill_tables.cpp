/*
 * Supplies the fixed texts that the backfill uses to turn asset fields into category names. Each
 * table is a static inside its function, built on the first call and then shared by reference for
 * the life of the program. Keys and values are views, so entries must be string literals or other
 * text that lives as long. The two inference tables come first in the path: their result is
 * normalised and looked up in an alias or region table, whose value is then compared with
 * normalised category names.
 */
#include "features/taxonomy/data/taxonomy_backfill_tables.h"

namespace cindral::taxonomy::backfill {

// Values must equal a normalised category name: "fixed_income" meets the seeded "Fixed income". A
// text not listed is still tried as a category name by the caller.
const Table& assetClassAliases() {
  static const Table t = {
      {"equity", "equity"}, {"stock", "equity"}, {"stocks", "equity"}, {"股票", "equity"},
      {"fixed_income", "fixed_income"}, {"bond", "fixed_income"}, {"bonds", "fixed_income"}, {"债券", "fixed_income"},
      {"cash", "cash"}, {"现金", "cash"},
      {"real_estate", "real_estate"}, {"property", "real_estate"}, {"房地产", "real_estate"},
      {"alternative", "alternative"}, {"alternatives", "alternative"}, {"另类", "alternative"},
      {"other", "other"}, {"其他", "other"},
  };
  return t;
}

// Singular forms lead to the spelling of the seeded names, so "industrial" gives "industrials" but
// "communications" gives "communication".
const Table& sectorAliases() {
  static const Table t = {
      {"tech", "technology"}, {"technology", "technology"}, {"科技", "technology"},
      {"financial", "financials"}, {"financials", "financials"}, {"金融", "financials"},
      {"healthcare", "healthcare"}, {"health", "healthcare"}, {"医疗", "healthcare"},
      {"consumer", "consumer"}, {"消费", "consumer"},
      {"industrial", "industrials"}, {"industrials", "industrials"}, {"工业", "industrials"},
      {"energy", "energy"}, {"能源", "energy"},
      {"utilities", "utilities"}, {"公用事业", "utilities"},
      {"material", "materials"}, {"materials", "materials"}, {"材料", "materials"},
      {"communication", "communication"}, {"communications", "communication"}, {"通信", "communication"},
      {"other", "other"}, {"其他", "other"},
  };
  return t;
}

// There is no "other" entry because the seeded risk categories have no residual one; an unknown
// risk stays unassigned.
const Table& riskAliases() {
  static const Table t = {
      {"conservative", "conservative"}, {"low", "conservative"}, {"保守", "conservative"},
      {"moderate", "moderate"}, {"medium", "moderate"}, {"balanced", "moderate"}, {"中性", "moderate"},
      {"平衡", "moderate"},
      {"aggressive", "aggressive"}, {"high", "aggressive"}, {"激进", "aggressive"},
  };
  return t;
}

// "equity" becomes "stock" here, since the seeded security type is named Stock while the asset
// class is named Equity.
const Table& securityTypes() {
  static const Table t = {
      {"equity", "stock"}, {"stock", "stock"},
      {"etf", "etf"},
      {"fund", "fund"},
      {"bond", "bond"},
      {"option", "option"},
      {"crypto", "crypto"},
      {"fx", "other"}, {"other", "other"},
  };
  return t;
}

// China and Hong Kong are regions of their own, apart from "asia_pacific". "hongkong" needs its
// own key because normalising turns "Hong Kong" into "hong_kong" and never joins words.
const Table& regions() {
  static const Table t = {
      {"china", "china"}, {"cn", "china"}, {"中国", "china"},
      {"hong_kong", "hong_kong"}, {"hongkong", "hong_kong"}, {"hk", "hong_kong"}, {"香港", "hong_kong"},
      {"united_states", "north_america"}, {"unitedstates", "north_america"}, {"us", "north_america"},
      {"usa", "north_america"}, {"canada", "north_america"}, {"ca", "north_america"}, {"美国", "north_america"},
      {"europe", "europe"}, {"uk", "europe"}, {"gb", "europe"}, {"germany", "europe"}, {"france", "europe"},
      {"欧洲", "europe"},
      {"japan", "asia_pacific"}, {"jp", "asia_pacific"}, {"singapore", "asia_pacific"}, {"sg", "asia_pacific"},
      {"australia", "asia_pacific"}, {"au", "asia_pacific"}, {"taiwan", "asia_pacific"}, {"tw", "asia_pacific"},
      {"korea", "asia_pacific"}, {"kr", "asia_pacific"}, {"india", "asia_pacific"}, {"in", "asia_pacific"},
      {"亚太", "asia_pacific"},
      {"emerging_markets", "emerging_markets"}, {"emerging", "emerging_markets"}, {"新兴市场", "emerging_markets"},
  };
  return t;
}

// Values are country names, not regions: "XNYS" gives "United States", normalised to
// "united_states", which regions() turns into "north_america".
const Table& countryByMic() {
  static const Table t = {
      {"XSHG", "China"}, {"XSHE", "China"},
      {"XHKG", "Hong Kong"},
      {"XNYS", "United States"}, {"XNAS", "United States"}, {"ARCX", "United States"}, {"BATS", "United States"},
      {"XLON", "United Kingdom"},
      {"XTKS", "Japan"},
      {"XKRX", "South Korea"},
      {"XTAI", "Taiwan"},
      {"XEUR", "Germany"}, {"XETR", "Germany"},
  };
  return t;
}

// Used when an asset has no stored class. The value passes through assetClassAliases() afterwards,
// so it must make sense there. "fx" counts as cash here, although securityTypes() puts it under
// "other".
const Table& assetClassByInstrumentType() {
  static const Table t = {
      {"equity", "equity"}, {"etf", "equity"}, {"fund", "equity"}, {"option", "equity"}, {"warrant", "equity"},
      {"bond", "fixed_income"},
      {"cash", "cash"}, {"fx", "cash"},
      {"real_estate", "real_estate"},
      {"crypto", "alternative"}, {"alternative", "alternative"}, {"commodity", "alternative"},
  };
  return t;
}

}  // namespace cindral::taxonomy::backfill
