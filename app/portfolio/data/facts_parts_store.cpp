/*
 * Keeps the canonical facts of a projection as separate rows of projection_state_records: a head
 * as JSON text, and binary parts for the fx rates, for the activities of each account and for the
 * quotes of each asset. Writers replace either all of these rows or just the parts a delta names,
 * and put a stamp on the head row. Readers that must match a cache compare that stamp, or the
 * generation, with the cache's own, and give nothing or throw when they differ. Reads go to the
 * database as jobs.
 */
#include "portfolio/data/facts_parts_store.h"

#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"

#include <QByteArray>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>


#include <sqlcipher/sqlite3.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/database/converters/decimal_text_converter.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/lot_dao.h"
#include "core/database/daos/projection_state_dao.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/projection_keyframe_records.h"
#include "core/database/tables/projection_snapshot_records.h"
#include "core/domain/domain_enums.h"
#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/facts_part_codec.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"
#include "portfolio/data/ordered_encoding.h"
#include "portfolio/data/stored_series_codec.h"
#include "portfolio/data/store_internal.h"

namespace cindral::projection {

using namespace cindral::kernel;
using namespace detail;

namespace {

// The quotes of a quote part in the layout written here: one element of
// "days" each. Nothing when the text is of another layout.
std::optional<std::size_t> quoteCountOfPart(std::string_view text) {
  // Each array holds one more element than it has commas: "days":[4,5,9] has two and counts 3,
  // while an empty one counts 0. This holds only while the elements are plain values with no comma
  // or bracket of their own.
  std::size_t count = 0;
  static constexpr std::string_view kDays = R"("days":[)";
  for (std::size_t at = text.find(kDays); at != std::string_view::npos; at = text.find(kDays, at)) {
    at += kDays.size();
    const std::size_t end = text.find(']', at);
    if (end == std::string_view::npos) return std::nullopt;
    if (end > at) count += static_cast<std::size_t>(std::count(text.begin() + at, text.begin() + end, ',')) + 1;
    at = end;
  }
  return count;
}


}  // namespace

namespace detail {

std::string_view factsScopeOf(int codecVersion) { return codecVersion >= 7 ? kFactsScope : kLegacyFactsScope; }

std::optional<std::string> storedFactsHeadOf(DatabaseSession& s, std::int64_t generation, int codecVersion) {
  const auto row = sideRowOf(s, factsScopeOf(codecVersion));
  if (!row || row->first != generation) return std::nullopt;
  return storedText(s, row->second);
}

// Comes back empty when there is no head row or its fingerprint is not text, so callers must treat
// an empty stamp as no match rather than compare two empty ones.
std::string storedFactsStampOf(DatabaseSession& s) {
  std::string out;
  const SqlValue args[] = {std::string(kFactsScope)};
  s.query("SELECT fingerprint FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            const db::SqlValueView v = row.valueAt(0);
            if (v.type == db::SqlType::Text) out = std::string(v.text);
          });
  return out;
}

StoredFactsTexts storedFactsPartsOf(DatabaseSession& s) {
  StoredFactsTexts out;
  // Reads the rows in the scope range from prefix up to prefixEnd and hands each on under the id
  // left when the prefix is cut off. Rowids are gathered first and the texts read once the query
  // is over, so no read runs inside another's row callback.
  auto scan = [&](std::string_view prefix, auto&& take) {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    const SqlValue args[] = {std::string(prefix), prefixEnd(std::string(prefix))};
    enum Column : int { kScope, kRowid };
    s.query("SELECT scope, rowid FROM projection_state_records WHERE scope >= ? AND scope < ? AND "
            "typeof(snapshot_json) IN ('text', 'blob') ORDER BY scope",
            args, [&](const db::SqliteStatement& row) {
              rows.emplace_back(std::get<std::string>(row.value(kScope)), std::get<std::int64_t>(row.value(kRowid)));
            });
    for (auto& [scope, rowid] : rows) take(scope.substr(prefix.size()), storedText(s, rowid));
  };
  scan(kFactsActivitiesPrefix,
       [&](std::string id, std::string text) { out.activities.emplace_back(std::move(id), std::move(text)); });
  scan(kFactsQuotesPrefix,
       [&](std::string id, std::string text) { out.quotes.emplace_back(std::move(id), std::move(text)); });
  if (const auto fx = sideRowOf(s, kFactsFxScope)) out.fxRates = storedText(s, fx->second);
  return out;
}

std::optional<StoredFactsTexts> storedFactsOf(DatabaseSession& s, std::int64_t generation, int codecVersion) {
  std::optional<std::string> head = storedFactsHeadOf(s, generation, codecVersion);
  if (!head) return std::nullopt;
  // Below version 7 the head is all that is read, and the parts stay empty.
  StoredFactsTexts out = codecVersion >= 7 ? storedFactsPartsOf(s) : StoredFactsTexts{};
  out.head = std::move(*head);
  return out;
}

// With a delta, only the parts of its accounts and assets are touched; without one, the old rows
// go and all parts are written anew. The head is written in both cases. bytes is added to, not
// set.
void writeFactsRows(DatabaseSession& s, const CanonicalFacts& facts, const PersistOptions::FactsDelta* delta,
                    std::int64_t generation, UnixTime writeTime, const std::string& stamp, std::size_t& bytes) {
  // The head as JSON text, the parts as bytes.
  auto put = [&](std::string_view scope, const std::string& text, SideRowForm form = SideRowForm::text) {
    writeSideRow(s, scope, generation, text, writeTime, form);
    bytes += text.size();
  };
  auto removeScope = [&](const std::string& scope) {
    const SqlValue args[] = {scope};
    s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
  };
  std::vector<std::pair<std::string, std::string>> activities;
  std::vector<std::pair<std::string, std::string>> quotes;
  if (delta) {
    activities = activityParts(facts.activities, &delta->accounts);
    quotes = quoteParts(facts.quotes, &delta->assets);
    // A part written again is updated where it stands (see the snapshot
    // rows): only those with nothing to write go.
    std::unordered_set<std::string_view> kept;
    // kept borrows the ids from activities, which must not change until kept is cleared. If the
    // delta names A and B and only A still has activities, A's row is updated further down and B's
    // is deleted here.
    for (const auto& [id, part] : activities) kept.insert(id);
    for (const std::string& id : delta->accounts) {
      if (!kept.count(id)) removeScope(std::string(kFactsActivitiesPrefix) + id);
    }
    kept.clear();
    for (const auto& [id, part] : quotes) kept.insert(id);
    for (const std::string& id : delta->assets) {
      if (!kept.count(id)) removeScope(std::string(kFactsQuotesPrefix) + id);
    }
  } else {
    activities = activityParts(facts.activities);
    quotes = quoteParts(facts.quotes);
    // The deletes come before the first put, because a row put under one of these prefixes earlier
    // would be swept away with the old ones.
    for (std::string_view prefix : {std::string_view("@facts:"), std::string_view("@quoteVersions:")}) {
      const SqlValue args[] = {std::string(prefix), prefixEnd(std::string(prefix))};
      s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
    }
  }
  put(kFactsScope, factsHeadText(facts));
  if (!delta || delta->fxRates) put(kFactsFxScope, fxRatesPart(facts), SideRowForm::blob);
  {
    // An UPDATE only reaches a row that exists, so the head has to be put first. The stamp is what
    // ties later reads to this write.
    const SqlValue args[] = {stamp, std::string(kFactsScope)};
    s.execute("UPDATE projection_state_records SET fingerprint = ? WHERE scope = ?", args, {kStateTable});
  }
  for (const auto& [id, part] : activities) put(std::string(kFactsActivitiesPrefix) + id, part, SideRowForm::blob);
  for (const auto& [id, part] : quotes) put(std::string(kFactsQuotesPrefix) + id, part, SideRowForm::blob);
}

// Joins seconds, process id and a counter: the first two calls in process 4242, both within second
// 1700000000, give 1700000000-4242-1 and 1700000000-4242-2. The counter is atomic, so calls from
// several threads get different numbers.
std::string freshFactsStamp() {
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(UnixTime::now().seconds()) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1) + 1);
}

void writeAllFactsRows(DatabaseSession& s, const CanonicalFacts& facts, std::int64_t generation, UnixTime writeTime,
                       const std::string& stamp, std::size_t& bytes) {
  auto put = [&](std::string_view scope, const std::string& text, SideRowForm form = SideRowForm::text) {
    writeSideRow(s, scope, generation, text, writeTime, form);
    bytes += text.size();
  };
  for (std::string_view prefix : {std::string_view("@facts:"), std::string_view("@quoteVersions:")}) {
    const SqlValue args[] = {std::string(prefix), prefixEnd(std::string(prefix))};
    s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
  }
  put(kFactsScope, factsHeadText(facts));
  put(kFactsFxScope, fxRatesPart(facts), SideRowForm::blob);
  {
    const SqlValue args[] = {stamp, std::string(kFactsScope)};
    s.execute("UPDATE projection_state_records SET fingerprint = ? WHERE scope = ?", args, {kStateTable});
  }
  // The accounts and the assets in the order the parts take them,
  // dealt into groups (each group's texts are made in one pass).
  using Ids = std::set<std::string, std::less<>>;
  // Deals the ids out in order: 130 assets at 64 per group become groups of 64, 64 and 2. The set
  // inside a group sorts its ids, so the given order holds between groups, not within one.
  auto groupsOf = [](const std::vector<std::string_view>& order, std::size_t perGroup) {
    std::vector<Ids> groups;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i % perGroup == 0) groups.emplace_back();
      groups.back().emplace(order[i]);
    }
    return groups;
  };
  // Each account's activities gathered once, in order (a group walking the
  // whole ledger for its own would read it once per group).
  std::vector<std::string_view> accounts;
  // Keys and pointers borrow from facts, so facts must stay unchanged until encodeInOrder is done
  // with them.
  std::unordered_map<std::string_view, std::vector<const CanonicalActivity*>> activitiesOf;
  for (const CanonicalActivity& a : facts.activities) {
    auto [it, fresh] = activitiesOf.try_emplace(a.accountId);
    if (fresh) accounts.push_back(a.accountId);
    it->second.push_back(&a);
  }
  std::vector<std::string_view> assets;
  {
    std::unordered_set<std::string_view> seen;
    for (const QuoteStore::Block& b : facts.quotes.blocks()) {
      if (seen.insert(b->assetId().view()).second) assets.push_back(b->assetId().view());
    }
  }
  constexpr std::size_t kAccountsPerGroup = 2;
  // Rounds up, so an odd last account gets a group of its own: 5 accounts give (5 + 1) / 2 = 3
  // groups, and no accounts give 0.
  const std::size_t accountGroups = (accounts.size() + kAccountsPerGroup - 1) / kAccountsPerGroup;
  const std::vector<Ids> assetGroups = groupsOf(assets, 64);
  using Parts = std::vector<std::pair<std::string, std::string>>;
  // (About as many bytes as the parts come to.)
  const std::size_t estimate = facts.activities.size() * 96 + facts.quotes.size() * 5;
  encodeInOrder(
      accountGroups + assetGroups.size(), estimate, 4,
      [&](std::size_t i) -> Parts {
        // Account groups come first in the numbering. With 3 of them, i = 4 means asset group 1.
        if (i >= accountGroups) return quoteParts(facts.quotes, &assetGroups[i - accountGroups]);
        Parts parts;
        const std::size_t end = std::min(accounts.size(), (i + 1) * kAccountsPerGroup);
        for (std::size_t k = i * kAccountsPerGroup; k < end; ++k) {
          const std::vector<const CanonicalActivity*>& list = activitiesOf.at(accounts[k]);
          parts.emplace_back(std::string(accounts[k]), binaryActivityPart(list.data(), list.size()));
        }
        return parts;
      },
      [&](std::size_t i, Parts parts) {
        const std::string_view prefix = i < accountGroups ? kFactsActivitiesPrefix : kFactsQuotesPrefix;
        for (const auto& [id, part] : parts) put(std::string(prefix) + id, part, SideRowForm::blob);
      });
}


}  // namespace detail

QCoro::Task<std::shared_ptr<const CanonicalFacts>> FactsPartsStore::decodedFacts(const CachedProjection& cache) {
  using Shared = std::shared_ptr<const CanonicalFacts>;
  // The cache either carries its text already or has no reader to fetch it; in both cases it
  // answers for itself without a job on the database.
  if (!cache.factsJson.empty() || !cache.factsReader) co_return cache.facts();
  // Generation and codec version are copied, so the job needs nothing of cache when it runs. Null
  // comes back when another generation is stored or the texts do not assemble.
  auto job = [generation = cache.generation, codec = cache.codecVersion](DatabaseSession& s) -> Shared {
    std::optional<StoredFactsTexts> texts = storedFactsOf(s, generation, codec);
    if (!texts) return nullptr;
    std::optional<CanonicalFacts> facts = assembleStoredFacts(*texts, codec >= 7);
    return facts ? std::make_shared<const CanonicalFacts>(std::move(*facts)) : nullptr;
  };
  Shared facts = co_await context_->database->run(std::move(job));
  co_return Shared(std::move(facts));
}

std::string newFactsStamp() { return freshFactsStamp(); }

QCoro::Task<std::size_t> FactsPartsStore::storedQuoteCount(const CachedProjection& cache,
                                                                std::set<std::string, std::less<>> except) {
  auto job = [except = std::move(except)](DatabaseSession& s) -> std::size_t {
    std::size_t total = 0;
    const std::string prefix(kFactsQuotesPrefix);
    const SqlValue args[] = {prefix, prefixEnd(prefix)};
    std::vector<std::pair<std::string, std::int64_t>> rows;
    enum Column : int { kScope, kRowid };
    s.query("SELECT scope, rowid FROM projection_state_records WHERE scope >= ? AND scope < ? AND "
            "typeof(snapshot_json) IN ('text', 'blob')",
            args, [&](const db::SqliteStatement& row) {
              rows.emplace_back(std::get<std::string>(row.value(kScope)), std::get<std::int64_t>(row.value(kRowid)));
            });
    for (const auto& [scope, rowid] : rows) {
      if (except.count(std::string_view(scope).substr(prefix.size()))) continue;
      const std::string text = storedText(s, rowid);
      // Binary parts are counted by quotePartRows. Other parts are counted by their commas first,
      // with quotePartRows as the fallback; a part that neither can count adds 0 instead of
      // failing the whole sum.
      if (isBinaryFactsPart(text)) {
        total += quotePartRows(text).value_or(0);
      } else if (std::optional<std::size_t> n = quoteCountOfPart(text)) {
        total += *n;
      } else {
        total += quotePartRows(text).value_or(0);
      }
    }
    return total;
  };
  const std::size_t n = co_await context_->database->run(std::move(job));
  co_return n;
}

QCoro::Task<std::optional<std::unordered_map<std::string, std::vector<CanonicalActivity>>>>
FactsPartsStore::storedActivitiesOf(const CachedProjection& cache, std::vector<std::string> accounts) {
  using Out = std::optional<std::unordered_map<std::string, std::vector<CanonicalActivity>>>;
  auto job = [stamp = cache.factsStamp, accounts = std::move(accounts)](DatabaseSession& s) -> Out {
    // Without a stamp, or with another one stored, the rows may belong to other facts, so the
    // answer is nothing rather than a mixture.
    if (stamp.empty() || storedFactsStampOf(s) != stamp) return std::nullopt;
    std::unordered_map<std::string, std::vector<CanonicalActivity>> out;
    for (const std::string& id : accounts) {
      // The entry is made before the row is looked up, so an account with no stored part comes
      // back with an empty list. That differs from nullopt, which means the stored facts could not
      // be used.
      std::vector<CanonicalActivity>& list = out[id];
      const auto row = sideRowOf(s, std::string(kFactsActivitiesPrefix) + id);
      if (!row) continue;
      std::optional<std::vector<CanonicalActivity>> activities = decodeActivityPart(storedText(s, row->second));
      if (!activities) return std::nullopt;
      list = std::move(*activities);
    }
    return out;
  };
  Out out = co_await context_->database->run(std::move(job));
  co_return out;
}

// Follows the rules of storedActivitiesOf, except that an asset with no stored part leaves no
// trace in the answer: the blocks come back in one list, not keyed by asset.
QCoro::Task<std::optional<std::vector<QuoteStore::Block>>> FactsPartsStore::storedQuotesOf(
    const CachedProjection& cache, std::vector<std::string> assets) {
  using Out = std::optional<std::vector<QuoteStore::Block>>;
  auto job = [stamp = cache.factsStamp, assets = std::move(assets)](DatabaseSession& s) -> Out {
    if (stamp.empty() || storedFactsStampOf(s) != stamp) return std::nullopt;
    QuoteStore::Builder quotes;
    for (const std::string& id : assets) {
      const auto row = sideRowOf(s, std::string(kFactsQuotesPrefix) + id);
      if (!row) continue;
      if (!decodeQuotePart(storedText(s, row->second), quotes)) return std::nullopt;
    }
    return quotes.finish().blocks();
  };
  Out out = co_await context_->database->run(std::move(job));
  co_return out;
}

// Builds a function that puts the full facts together later: stored parts for what the delta
// leaves alone, the delta's own facts for the rest. It captures copies, so it does not depend on
// cache or the delta argument still being there. delta.facts must not be null. A replaced
// projection or an unreadable part makes it throw std::runtime_error.
FactsLoader FactsPartsStore::factsLoader(const CachedProjection& cache, const PersistOptions::FactsDelta& delta,
                                              std::string mine) {
  return [database = context_->database, worker = context_->worker, before = cache.factsStamp, delta,
          mine = std::move(mine)]() -> CanonicalFacts {
    StoredFactsTexts stored = waitForWorker<StoredFactsTexts>(database, worker, [&](DatabaseSession& s) {
      const std::string stamp = storedFactsStampOf(s);
      // Two stamps will do. With before, the delta is not written yet; with mine, it already is.
      // Either way the parts it names are skipped below and taken from delta.facts, so the outcome
      // is the same. Any other stamp means that different facts are stored.
      if (stamp.empty() || (stamp != mine && stamp != before)) {
        throw std::runtime_error("the cached projection was replaced before its facts were read");
      }
      return storedFactsPartsOf(s);
    });
    const CanonicalFacts& fresh = *delta.facts;
    CanonicalFacts facts;
    facts.policy = fresh.policy;
    facts.accounts = fresh.accounts;
    facts.assets = fresh.assets;
    facts.diagnostics = fresh.diagnostics;
    auto unreadable = [] { return std::runtime_error("the cached projection's facts do not read"); };
    if (delta.fxRates) {
      facts.fxRates = fresh.fxRates;
    } else if (!stored.fxRates.empty()) {
      std::optional<std::vector<FxObservation>> rates = decodeFxRatesPart(stored.fxRates);
      if (!rates) throw unreadable();
      facts.fxRates = std::move(*rates);
    }
    // The stored parts but those the delta replaces, and the delta's.
    for (const auto& [account, part] : stored.activities) {
      // An account the delta names but that has no fresh activities ends up with none, which
      // matches the row deletion in writeFactsRows.
      if (delta.accounts.count(account)) continue;
      std::optional<std::vector<CanonicalActivity>> activities = decodeActivityPart(part);
      if (!activities) throw unreadable();
      facts.activities.insert(facts.activities.end(), std::make_move_iterator(activities->begin()),
                              std::make_move_iterator(activities->end()));
    }
    for (const CanonicalActivity& a : fresh.activities) {
      if (delta.accounts.count(a.accountId)) facts.activities.push_back(a);
    }
    // The list is stored parts followed by fresh ones, so it must be sorted before it is numbered.
    // The numbering starts again from 0: 3 stored and 2 fresh activities end up as 0 to 4.
    std::sort(facts.activities.begin(), facts.activities.end(), canonicalActivityLess);
    for (std::size_t i = 0; i < facts.activities.size(); ++i) facts.activities[i].sequence = static_cast<std::int64_t>(i);
    // Keys borrow the ids from stored.quotes and from the fresh blocks, which both outlive the
    // map. Being ordered, the map also gives the blocks out by asset id, however stored and fresh
    // assets were mixed.
    std::map<std::string_view, std::vector<QuoteStore::Block>> byAsset;
    for (const auto& [asset, part] : stored.quotes) {
      if (delta.assets.count(asset)) continue;
      QuoteStore::Builder quotes;
      if (!decodeQuotePart(part, quotes)) throw unreadable();
      byAsset[asset] = quotes.finish().blocks();
    }
    for (const QuoteStore::Block& b : fresh.quotes.blocks()) {
      if (delta.assets.count(b->assetId().view())) byAsset[b->assetId().view()].push_back(b);
    }
    std::vector<QuoteStore::Block> blocks;
    for (auto& [asset, list] : byAsset) blocks.insert(blocks.end(), list.begin(), list.end());
    facts.quotes = QuoteStore(std::move(blocks));
    return facts;
  };
}

}  // namespace cindral::projection
