// The binary form of keyframe states: it reads back as the state's text
// reads back (values and scales), and damaged bytes read as nothing.

#include <gtest/gtest.h>

#include <zlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "features/portfolio/domain/kernel/keyframe.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::projection {
namespace {

using namespace cindral::kernel;
using namespace testing;

// Lots bought on several days, a 2:1 split, a short position, a closed
// one, and lots moved in from another account.
AccountState tradedState(const char* accountId) {
  LedgerBuilder b(day(2024, 6, 30));
  b.account("acc");
  b.account("other");
  b.asset("X");
  b.asset("S");
  b.asset("C");
  b.asset("T");
  b.add("dep", "acc", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "1000"});
  b.add("b1", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("b2", "acc", "buy", day(2024, 2, 1), "X", {.quantity = "10", .price = "14.37", .amount = "143.7"});
  b.add("split", "acc", "split", day(2024, 2, 15), "X").splitRatio = D("2");
  b.add("b3", "acc", "buy", day(2024, 3, 1), "X", {.quantity = "3", .price = "6.1", .amount = "18.3"});
  // The first lot whole: the second keeps its split ratio.
  b.add("sx", "acc", "sell", day(2024, 3, 5), "X", {.quantity = "20", .price = "7", .amount = "140"});
  b.add("short", "acc", "sell", day(2024, 3, 2), "S", {.quantity = "4", .price = "25", .amount = "100"}).subtype =
      "POSITION_OPEN";
  b.add("cb", "acc", "buy", day(2024, 3, 3), "C", {.quantity = "1", .price = "5", .amount = "5"});
  b.add("cs", "acc", "sell", day(2024, 3, 4), "C", {.quantity = "1", .price = "6", .amount = "6"});
  b.add("ob1", "other", "buy", day(2024, 1, 10), "T", {.quantity = "7", .price = "3", .amount = "21"});
  b.add("ob2", "other", "buy", day(2024, 1, 11), "T", {.quantity = "5", .price = "4", .amount = "20"});
  b.add("tout", "other", "transfer_out", day(2024, 4, 1), "T", {.quantity = "9"}).sourceGroupId = "g";
  b.add("tin", "acc", "transfer_in", day(2024, 4, 1), "T", {.quantity = "9"}).sourceGroupId = "g";
  auto run = kernel::testing::runProjection(b.in);
  return run->state(accountId);
}

Lot lotOf(std::string id, std::optional<std::string> opening, const char* quantity, const char* cost) {
  Lot lot;
  lot.id = SharedText(id);
  if (opening) lot.openActivityId = SharedText(*opening);
  lot.originalQuantity = D(quantity);
  lot.quantity = D(quantity);
  lot.costBasis = D(cost);
  lot.bookCostAccount = D(cost);
  lot.bookCostBase = D(cost);
  lot.currency = "USD";
  return lot;
}

// Figures at their edges and ids of every shape.
AccountState oddState() {
  AccountState s("odd", "EUR");
  s.addCash("EUR", D("1.50"));
  s.addCash("USD", D("0.000000001"));  // dust: written, as 0
  s.addCash("JPY", Decimal());         // zero: left out
  s.addCash("CHF", D("-123456789012345678901234567890.125"));  // past 64 bits
  s.addCash("\xE5\x86\x86", D("3"));
  const std::string uuid = "0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7";
  PositionState& p = s.position("8c7d6e5f-0a1b-4c2d-9e3f-405162738495", "USD");
  p.realized = D("0.1234567890125");  // rounded to twelve places
  p.realizedBase = D("-9223372036854775808");
  p.income = D("922337203685.4775807");  // fits 64 bits, not beside the scale
  p.incomeBase = D("100.000");
  p.fees = D("1e-12");
  p.taxes = D("12345678901234567890123456789012345678901234567890.123456789012");  // past 128 bits
  p.lots.push_back(lotOf(uuid + ":event:0", uuid, "10", "100"));
  p.lots.push_back(lotOf(uuid + ":event:1", uuid, "2.5", "25.125"));  // the same opening as the lot before
  p.lots.push_back(lotOf(uuid + ":event:short", uuid, "-4", "-100"));
  p.lots.push_back(lotOf("b1:event:007", "b1", "1", "1"));  // a number that does not read back the same
  p.lots.push_back(lotOf("b1:event:", "b1", "1", "1"));
  p.lots.push_back(lotOf("elsewhere:0", "b1", "1", "1"));
  p.lots.push_back(lotOf("pool", std::nullopt, "1", "1"));
  p.lots.push_back(lotOf("0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7:event:0", "0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7",
                         "1", "1"));  // not canonical: kept as text
  p.lots.push_back(lotOf("", std::string(), "1", "1"));
  Lot& split = p.lots[1];
  split.originalQuantity = D("5.000");
  split.splitRatio = D("0.5");
  split.bookCostBase = D("23.000000000001");
  split.bookCostBaseKnown = false;
  split.transferred = true;
  split.acquiredAt = KernelDate::fromCivil(1999, 12, 31);
  split.sequence = INT64_MAX;
  p.lots[2].sequence = INT64_MIN;
  p.lots[2].acquiredAt = KernelDate::fromCivil(9999, 12, 31);
  p.lots[3].acquiredAt = KernelDate::fromCivil(1, 1, 1);
  p.lots[3].currency = "GBP";
  p.lots[4].currency = "GBP";
  p.lots[5].currency = "";
  PositionState& closed = s.position("closed", "EUR");
  closed.realized = D("5");
  PositionState& odd = s.position("odd:\"quoted\"\\", "");
  odd.lots.push_back(lotOf("odd:event:0", "odd", "0.000000000001", "0.01"));
  AccountTotals& t = s.mutableTotals();
  t.netContribution = D("1000.10");
  t.realized = D("-0.5");
  t.taxes = D("99999999999999999999.999999999999");
  RemovedLot part;
  part.quantity = D("2.5");
  part.splitRatio = D("2");
  part.costBasis = D("-25");
  part.bookCostAccount = D("-25.0");
  part.bookCostBase = D("123456789012345678901234567890");
  part.acquiredAt = KernelDate::fromCivil(2024, 1, 2);
  part.bookCostBaseKnown = false;
  s.setInFlight({{"t1", {part, RemovedLot{}}}, {"7f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910", {}}});
  return s;
}

// The bytes of a literal, its zeros included.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

void expectSame(const Decimal& a, const Decimal& b, const std::string& where) {
  EXPECT_EQ(a, b) << where;
  EXPECT_EQ(a.scale(), b.scale()) << where << " " << a.toString();
}

// Every field, and every decimal's scale.
void expectSameState(const AccountState& a, const AccountState& b) {
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.inFlight(), b.inFlight());
  EXPECT_EQ(accountStateText(a), accountStateText(b));
  ASSERT_EQ(a.cash().size(), b.cash().size());
  for (std::size_t i = 0; i < a.cash().size(); ++i) expectSame(a.cash()[i].amount, b.cash()[i].amount, "cash");
  auto totals = [](const AccountTotals& t) {
    return std::vector<const Decimal*>{&t.netContribution, &t.netContributionBase, &t.realized, &t.realizedBase,
                                       &t.income, &t.incomeBase, &t.fees, &t.taxes};
  };
  for (std::size_t i = 0; i < 8; ++i) expectSame(*totals(a.totals())[i], *totals(b.totals())[i], "totals");
  ASSERT_EQ(a.positionCount(), b.positionCount());
  for (std::size_t i = 0; i < a.positionCount(); ++i) {
    const PositionState& p = a.positionAt(i);
    const PositionState& q = b.positionAt(i);
    const std::string where = "position " + p.assetId;
    for (auto [x, y] : {std::pair{&p.realized, &q.realized}, {&p.realizedBase, &q.realizedBase},
                        {&p.income, &q.income}, {&p.incomeBase, &q.incomeBase}, {&p.fees, &q.fees},
                        {&p.taxes, &q.taxes}}) {
      expectSame(*x, *y, where);
    }
    ASSERT_EQ(p.lots.size(), q.lots.size()) << where;
    for (std::size_t j = 0; j < p.lots.size(); ++j) {
      const Lot& l = p.lots[j];
      const Lot& m = q.lots[j];
      const std::string lot = where + " lot " + l.id.str();
      EXPECT_EQ(l.openActivityId.hasValue(), m.openActivityId.hasValue()) << lot;
      for (auto [x, y] : {std::pair{&l.originalQuantity, &m.originalQuantity}, {&l.splitRatio, &m.splitRatio},
                          {&l.quantity, &m.quantity}, {&l.costBasis, &m.costBasis},
                          {&l.bookCostAccount, &m.bookCostAccount}, {&l.bookCostBase, &m.bookCostBase}}) {
        expectSame(*x, *y, lot);
      }
    }
  }
  ASSERT_EQ(a.inFlight().size(), b.inFlight().size());
  for (std::size_t i = 0; i < a.inFlight().size(); ++i) {
    const auto& x = a.inFlight()[i].second;
    const auto& y = b.inFlight()[i].second;
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
      for (auto [u, v] : {std::pair{&x[j].quantity, &y[j].quantity}, {&x[j].splitRatio, &y[j].splitRatio},
                          {&x[j].costBasis, &y[j].costBasis}, {&x[j].bookCostAccount, &y[j].bookCostAccount},
                          {&x[j].bookCostBase, &y[j].bookCostBase}}) {
        expectSame(*u, *v, "in flight");
      }
    }
  }
}

std::vector<std::pair<std::string, AccountState>> states() {
  std::vector<std::pair<std::string, AccountState>> out;
  out.emplace_back("traded", tradedState("acc"));
  out.emplace_back("sender", tradedState("other"));
  AccountState inFlight = tradedState("other");
  inFlight.setInFlight({{"g", {RemovedLot{D("9"), D("1"), D("30"), D("30"), D("30"), day(2024, 1, 10), true}}}});
  out.emplace_back("in flight", std::move(inFlight));
  out.emplace_back("odd", oddState());
  // Figures past the kernel scale, which the text rounds.
  AccountState fine("fine", "USD");
  fine.addCash("USD", D("1.0000000000004"));
  PositionState& p = fine.position("X", "USD");
  p.lots.push_back(lotOf("b:event:0", "b", "10", "100.00000000000049"));
  p.lots[0].quantity = D("10.0000000000001");
  p.lots[0].splitRatio = D("1.0000000000000");
  p.realized = D("-0.0000000000004");
  out.emplace_back("fine", std::move(fine));
  // Figures at the kernel scale that only their trailing zeros take past
  // 64 bits, as a long history's sums of lots are: the text drops them.
  AccountState wide("wide", "USD");
  wide.addCash("USD", D("98765432.100000000000"));
  PositionState& w = wide.position("X", "USD");
  w.lots.push_back(lotOf("w:event:0", "w", "10", "12345678.500000000000"));
  w.lots.push_back(lotOf("w:event:1", "w", "10.000000000000", "23456789.250000000000"));
  out.emplace_back("wide", std::move(wide));
  out.emplace_back("empty", AccountState("empty", ""));
  return out;
}

TEST(BinaryKeyframes, ReadBackAsTheStatesTextReadsBack) {
  for (const auto& [name, state] : states()) {
    SCOPED_TRACE(name);
    const std::string bytes = binaryAccountState(state);
    const std::optional<AccountState> fromText = decodeAccountStateText(state.accountId(), accountStateText(state));
    ASSERT_TRUE(fromText.has_value());
    const std::optional<AccountState> back = decodeBinaryAccountState(state.accountId(), bytes);
    ASSERT_TRUE(back.has_value());
    expectSameState(*back, *fromText);
    // States of the same text give the same bytes (what keeps a stored
    // keyframe that a refold makes again).
    EXPECT_EQ(binaryAccountState(*back), binaryAccountState(*fromText));
    // (The odd state's dust and zero figures are written as texts that
    // read back as another state.)
    if (name != "odd") {
      EXPECT_EQ(accountStateText(*fromText), accountStateText(state));
      EXPECT_EQ(binaryAccountState(*fromText), bytes);
    }
    EXPECT_LT(bytes.size(), accountStateText(state).size());
  }
  const AccountState traded = tradedState("acc");
  ASSERT_NE(traded.findPosition("T"), nullptr);
  EXPECT_TRUE(traded.findPosition("T")->lots.at(0).transferred);
  EXPECT_EQ(traded.findPosition("X")->lots.at(0).splitRatio, D("2"));
  EXPECT_TRUE(traded.findPosition("S")->quantity().isNegative());
  ASSERT_NE(traded.findPosition("C"), nullptr);
  EXPECT_TRUE(traded.findPosition("C")->quantity().isZero());
  // A seed read back holds one text per distinct currency, as a run does.
  const std::optional<AccountState> seed = decodeBinaryAccountState("acc", binaryAccountState(traded));
  ASSERT_TRUE(seed.has_value());
  std::size_t shared = 0;
  for (std::size_t i = 0; i < seed->positionCount(); ++i) {
    const PositionState& p = seed->positionAt(i);
    for (const Lot& lot : p.lots) {
      if (lot.currency == p.currency) {
        EXPECT_TRUE(lot.currency.sharesWith(p.currency)) << p.assetId;
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (seed->positionAt(j).currency != p.currency) continue;
      EXPECT_TRUE(seed->positionAt(j).currency.sharesWith(p.currency)) << p.assetId;
      ++shared;
    }
  }
  EXPECT_GT(shared, 0u);
}

// Stored keyframes are read by later builds: a change of these bytes is a
// change of the stored form (and of its version).
// Two states of one digest have one text: a stored row is kept on a digest
// alone. States of one text (read back from it or from the bytes) share it.
// A run's keyframe holds a state in these bytes, and reads back as the
// state itself (figures the bytes round included), normalised or not.
TEST(BinaryKeyframes, KeyframesHoldTheBytesAndReadBackAsTheirState) {
  for (const auto& [name, state] : states()) {
    AccountState normalised = state.copy();
    normalised.normalize();
    const AccountState* forms[] = {&state, &normalised};
    for (const AccountState* s : forms) {
      SCOPED_TRACE(name + (s == &state ? "" : " normalised"));
      const Keyframe k(*s);
      ASSERT_NE(k.storedBytes(), nullptr);
      EXPECT_EQ(*k.storedBytes(), binaryAccountState(*s));
      EXPECT_EQ(k.holdsStandInLots(), testing::holdsStandInLots(*s));
      const AccountState back = k.state();
      EXPECT_TRUE(back == *s);
      EXPECT_EQ(back.inFlight(), s->inFlight());
      EXPECT_EQ(back.toJson(StateJsonForm::full), s->toJson(StateJsonForm::full));
      EXPECT_EQ(accountStateText(back), accountStateText(*s));
      EXPECT_EQ(accountStateDigest(back), accountStateDigest(*s));
    }
  }
}

TEST(BinaryKeyframes, TheDigestFollowsTheStatesText) {
  for (const auto& [name, state] : states()) {
    SCOPED_TRACE(name);
    const std::string digest = accountStateDigest(state);
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(accountStateDigest(*decodeBinaryAccountState(state.accountId(), binaryAccountState(state))),
              accountStateDigest(*decodeAccountStateText(state.accountId(), accountStateText(state))));
    if (name != "odd") {
      EXPECT_EQ(accountStateDigest(*decodeAccountStateText(state.accountId(), accountStateText(state))), digest);
    }
  }
  // Lots whose bytes are the same (each rounded to the kernel scale) but
  // whose sum, which the text writes, is not; and a lot of a quantity past
  // the scale, which keeps its position open, against one of none.
  auto twoLots = [](const char* quantity) {
    AccountState s("acc", "USD");
    PositionState& p = s.position("X", "USD");
    p.lots.push_back(lotOf("a", std::nullopt, quantity, "1"));
    p.lots.push_back(lotOf("b", std::nullopt, quantity, "1"));
    return s;
  };
  auto oneLot = [](const char* quantity) {
    AccountState s("acc", "USD");
    s.position("X", "USD").lots.push_back(lotOf("a", std::nullopt, quantity, "1"));
    return s;
  };
  const std::vector<std::pair<AccountState, AccountState>> pairs = {
      {twoLots("1.0000000000004"), twoLots("1.0000000000001")},
      {oneLot("0.0000000000001"), oneLot("0")},
      {tradedState("acc"), tradedState("other")},
  };
  for (const auto& [a, b] : pairs) {
    ASSERT_NE(accountStateText(a), accountStateText(b));
    EXPECT_NE(accountStateDigest(a), accountStateDigest(b)) << accountStateText(a);
  }
  EXPECT_EQ(binaryAccountState(pairs[0].first), binaryAccountState(pairs[0].second));
}

TEST(BinaryKeyframes, BytesOfAStateStayAsStored) {
  struct Pin {
    const char* name;
    std::size_t size;
    std::uint32_t crc;
  };
  const Pin pins[] = {{"odd", 583, 297450456u}, {"fine", 44, 3486432927u}, {"empty", 14, 1286903985u}};
  const auto all = states();
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.name);
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.first == pin.name; });
    ASSERT_NE(it, all.end());
    const std::string bytes = binaryAccountState(it->second);
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(bytes.size(), pin.size);
    EXPECT_EQ(crc, pin.crc);
  }
}

TEST(BinaryKeyframes, DecimalsPastTheTextReadersLimitStayExact) {
  // The text reader takes at most 80 digits; the bytes hold any value.
  AccountState s("acc", "USD");
  const Decimal huge = D("1" + std::string(90, '7') + ".5");
  s.addCash("USD", huge);
  const auto back = decodeBinaryAccountState("acc", binaryAccountState(s));
  ASSERT_TRUE(back.has_value());
  expectSame(back->findCash("USD")->amount, huge, "cash");
}

// A figure whose coefficient at the kernel scale fits 64 bits only without
// its trailing zeros is packed as its text read back would be, so a state
// and the same state read back from text write the same bytes.
TEST(BinaryKeyframes, FiguresPast64BitsOnlyByTrailingZerosArePacked) {
  AccountState s("acc", "USD");
  s.addCash("USD", D("16756098.566288818280"));
  s.addCash("EUR", D("167560.98566288818280"));
  const std::string bytes = binaryAccountState(s);
  EXPECT_EQ(bytes.find("16756098.56628881828"), std::string::npos);
  EXPECT_EQ(bytes.find("167560.9856628881828"), std::string::npos);
  AccountState fromText("acc", "USD");
  fromText.addCash("USD", D("16756098.56628881828"));
  fromText.addCash("EUR", D("167560.985662888183"));
  EXPECT_EQ(binaryAccountState(fromText), bytes);
  const auto back = decodeBinaryAccountState("acc", bytes);
  ASSERT_TRUE(back.has_value());
  expectSame(back->findCash("USD")->amount, D("16756098.56628881828"), "cash");
  expectSame(back->findCash("EUR")->amount, D("167560.985662888183"), "cash");
}

// The states text as the JSON library writes its document, key by key (the
// text is written a piece at a time): open and closed positions with their
// lots, buckets by their C text, lots in flight, a disposal.
TEST(StatesText, IsTheJsonLibrarysDocument) {
  using Json = nlohmann::ordered_json;
  auto dec = [](const Decimal& v) { return normalizeKernelDecimal(v).toString(); };
  auto position = [&](const PositionState& p) {
    const PositionAggregate a = p.aggregate();
    Json lots = Json::array();
    for (const Lot& lot : p.lots) {
      lots.push_back(Json{{"id", lot.id.str()},
                          {"originalQuantity", dec(lot.originalQuantity)},
                          {"splitRatio", dec(lot.splitRatio)},
                          {"quantity", dec(lot.quantity)},
                          {"costBasis", dec(lot.costBasis)},
                          {"bookCostAccount", dec(lot.bookCostAccount)},
                          {"bookCostBase", dec(lot.bookCostBase)},
                          {"acquiredAt", kernelDateTimeText(lot.acquiredAt)},
                          {"currency", std::string(lot.currency)},
                          {"sequence", lot.sequence},
                          {"openActivityId", lot.openActivityId ? Json(lot.openActivityId.str()) : Json(nullptr)},
                          {"transferred", lot.transferred},
                          {"bookCostBaseKnown", lot.bookCostBaseKnown}});
    }
    return Json{{"assetId", std::string(p.assetId)},   {"currency", std::string(p.currency)},
                {"quantity", dec(a.quantity)},         {"costBasis", dec(a.costBasis)},
                {"bookCostAccount", dec(a.bookCostAccount)}, {"bookCostBase", dec(a.bookCostBase)},
                {"bookCostBaseKnown", p.bookCostKnown()}, {"realized", dec(p.realized)},
                {"realizedBase", dec(p.realizedBase)}, {"income", dec(p.income)},
                {"incomeBase", dec(p.incomeBase)},     {"fees", dec(p.fees)},
                {"taxes", dec(p.taxes)},               {"lots", lots}};
  };
  AccountState s = oddState();
  s.setInFlight({{"pair \"1\"", {RemovedLot{D("-2.5"), D("0.5"), D("3.0000000000004"), D("1"), D("1e-30"),
                                             KernelDate::fromCivil(2001, 2, 3), false}}}});
  Json expected = Json::object();
  expected["currency"] = s.currency();
  Json cash = Json::object();
  for (const CashBucket& b : s.cash()) {
    if (!b.amount.isZero()) cash[std::string(b.currency.c_str())] = dec(b.amount);
  }
  expected["cash"] = cash;
  Json open = Json::array();
  Json closed = Json::array();
  for (std::size_t i = 0; i < s.positionCount(); ++i) {
    const PositionState& p = s.positionAt(i);
    (p.quantity().isZero() ? closed : open).push_back(position(p));
  }
  ASSERT_FALSE(closed.empty());
  expected["positions"] = open;
  const AccountTotals& t = s.totals();
  for (const auto& [key, v] : std::initializer_list<std::pair<const char*, const Decimal*>>{
           {"netContribution", &t.netContribution}, {"netContributionBase", &t.netContributionBase},
           {"realized", &t.realized},               {"realizedBase", &t.realizedBase},
           {"income", &t.income},                   {"incomeBase", &t.incomeBase},
           {"fees", &t.fees},                       {"taxes", &t.taxes}}) {
    expected[key] = dec(*v);
  }
  expected["closedPositions"] = closed;
  Json inFlight = Json::array();
  for (const auto& [pair, lots] : s.inFlight()) {
    Json parts = Json::array();
    for (const RemovedLot& lot : lots) {
      parts.push_back(Json{{"quantity", dec(lot.quantity)},
                           {"splitRatio", dec(lot.splitRatio)},
                           {"costBasis", dec(lot.costBasis)},
                           {"bookCostAccount", dec(lot.bookCostAccount)},
                           {"bookCostBase", dec(lot.bookCostBase)},
                           {"acquiredAt", kernelDateTimeText(lot.acquiredAt)},
                           {"bookCostBaseKnown", lot.bookCostBaseKnown}});
    }
    inFlight.push_back(Json{{"pairId", pair}, {"lots", parts}});
  }
  expected["inFlight"] = inFlight;
  auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  EXPECT_EQ(accountStateText(s), dump(expected));

  LotDisposal d;
  d.id = "d \"1\"";
  d.accountId = "odd";
  d.assetId = "a\tb";
  d.disposalActivityId = "s\xff";
  d.date = KernelDate::fromCivil(2024, 2, 29);
  d.quantity = D("1.0000000000005");
  d.costBasis = D("-123456789012345678901234.5");
  d.costBasisBase = D("0.000000001");
  d.proceeds = D("7");
  d.proceedsBase = D("7.10");
  d.realized = D("-0.5");
  d.realizedBase = D("1e-13");
  d.realizedAccount = D("2");
  d.currency = "USD";
  d.baseCurrency = "欧元";
  d.costBasisBaseKnown = false;
  const Json disposal{{"id", d.id},
                      {"accountId", d.accountId},
                      {"assetId", d.assetId},
                      {"disposalActivityId", d.disposalActivityId},
                      {"date", kernelDateTimeText(d.date)},
                      {"quantity", dec(d.quantity)},
                      {"costBasis", dec(d.costBasis)},
                      {"costBasisBase", dec(d.costBasisBase)},
                      {"proceeds", dec(d.proceeds)},
                      {"proceedsBase", dec(d.proceedsBase)},
                      {"realized", dec(d.realized)},
                      {"realizedBase", dec(d.realizedBase)},
                      {"realizedAccount", dec(d.realizedAccount)},
                      {"currency", d.currency},
                      {"baseCurrency", d.baseCurrency},
                      {"costBasisBaseKnown", d.costBasisBaseKnown},
                      {"proceedsBaseKnown", d.proceedsBaseKnown}};
  EXPECT_EQ(accountStatesRowText(s, {&d, &d}),
            dump(Json{{"state", expected}, {"disposals", Json::array({disposal, disposal})}}));
}

TEST(BinaryKeyframes, DamagedBytesReadAsNothing) {
  const AccountState odd = oddState();
  const std::string bytes = binaryAccountState(odd);
  const std::string account = odd.accountId();
  // Cut anywhere.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decodeBinaryAccountState(account, std::string_view(bytes).substr(0, n)).has_value()) << n;
  }
  EXPECT_FALSE(decodeBinaryAccountState(account, bytes + '\0').has_value());
  std::string otherLayout = bytes;
  otherLayout[0] = 2;
  EXPECT_FALSE(decodeBinaryAccountState(account, otherLayout).has_value());
  // Text of the other forms.
  EXPECT_FALSE(decodeBinaryAccountState(account, accountStateText(odd)).has_value());
  EXPECT_FALSE(decodeBinaryAccountState(account, "").has_value());
  // Counts far beyond the bytes, an unterminated varint, a text entry that
  // was never written, a decimal escape with digits above it, an exponent.
  const std::vector<std::string> crafted = {
      raw("\x01\x00\x03USD\xFF\xFF\xFF\xFF\x0F"),
      raw("\x01\x00\x03USD\x00\x01\x02X\x01\x00\x00\x00\x00\x00\x00\xFF\xFF\xFF\x7F"),
      raw("\x01\x00\x03USD\x01\x05\x01"),
      raw("\x01\x00\x03USD\x01\x01\x1D\x00\x00"),
      raw("\x01\x00\x03USD\x01\x01\x0E\x05"
          "1e999\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"),
      raw("\x01\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"),
  };
  for (const std::string& b : crafted) {
    EXPECT_FALSE(decodeBinaryAccountState(account, b).has_value()) << ::testing::PrintToString(b);
  }
  // Bytes changed at random never crash the reader (most do not read).
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int read = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::string damaged = bytes;
    for (int k = 0; k < 1 + trial % 4; ++k) damaged[next() % damaged.size()] = static_cast<char>(next());
    if (decodeBinaryAccountState(account, damaged)) ++read;
    std::string noise(next() % 200, '\0');
    for (char& c : noise) c = static_cast<char>(next());
    noise[0] = 1;
    (void)decodeBinaryAccountState(account, noise);
  }
  EXPECT_LT(read, 4000);
}

}  // namespace
}  // namespace cindral::projection
