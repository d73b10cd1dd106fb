#include "portfolio/data/projection_repository.h"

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

ProjectionRepository::ProjectionRepository(std::shared_ptr<db::AppDatabase> database)
    : context_(std::make_shared<ProjectionStoreContext>(ProjectionStoreContext{std::move(database), {}})),
      stateRows_(context_),
      factsParts_(context_),
      keyframes_(context_),
      valuations_(context_),
      lots_(context_),
      snapshots_(context_) {}

QCoro::Task<SharedCachedProjection> ProjectionRepository::load() {
  std::shared_ptr<CachedProjection> owned = co_await loadOwned({.readAll = true});
  co_return SharedCachedProjection(std::move(owned));
}

QCoro::Task<std::shared_ptr<CachedProjection>> ProjectionRepository::loadOwned(CacheLoadOptions options) {
  MarkedLoad loaded = co_await loadMarkedOrOwned(options, false);
  co_return std::move(loaded.cache);
}

QCoro::Task<MarkedLoad> ProjectionRepository::loadOwnedWhenMarked(CacheLoadOptions options) {
  co_return co_await loadMarkedOrOwned(options, true);
}

QCoro::Task<MarkedLoad> ProjectionRepository::loadMarkedOrOwned(CacheLoadOptions options, bool markersFirst) {
  const bool readAll = options.readAll;
  const bool seriesLater = options.seriesLater;
  const bool statesLater = options.statesLater;
  const auto started = Clock::now();
  // Everything is read and decoded on the database's worker; the owner
  // thread only takes the parts over.
  struct Loaded {
    std::shared_ptr<CachedProjection> cache;
    bool usable = false;
    // The facts and states rows of the same generation: their texts when asked for.
    bool factsRow = false;
    std::optional<std::string> facts;
    bool statesRow = false;
    std::thread::id worker;
    std::vector<ProjectionMarker> markers;
  };
  auto job = [readAll, seriesLater, statesLater, markersFirst, context = context_](DatabaseSession& s) {
    Loaded l;
    l.worker = std::this_thread::get_id();
    if (markersFirst) {
      l.markers = pendingMarkersIn(s);
      if (l.markers.empty()) return l;
    }
    std::optional<CacheHead> row = cacheHeadOf(s);
    if (!row || !row->document) return l;
    auto cache = std::make_shared<CachedProjection>();
    cache->document = std::make_shared<const std::string>(std::move(*row->document));
    cache->generation = row->version;
    const std::string& document = *cache->document;
    auto members = documentTail(document);
    if (!members) members = splitTopLevelMembers(document);
    if (!members) return l;
    for (const auto& [key, raw] : *members) {
      if (key == "codecVersion") {
        auto v = decodeJson(raw);
        cache->codecVersion = v && v->is_number_integer() ? v->get<int>() : 1;
      }
    }
    // A document written by a newer version is not understood: no cache.
    if (cache->codecVersion > kProjectionCodecVersion) return l;
    const bool split = cache->codecVersion >= 6;
    // The states row may have been kept from an earlier write whose states
    // this document's write left as they were.
    std::optional<std::int64_t> statesGeneration;
    for (const auto& [key, raw] : *members) {
      if (key == "accountStates" && !split) {
        cache->accountStates = decodeAccountStatesText(raw);
      } else if (key == "disposals" && !split) {
        cache->disposals = decodeDisposalsText(raw);
      } else if (key == "issues" && !split) {
        cache->issues = decodeIssueListText(raw);
      } else if (key == "accountSnapshots") {
        cache->snapshotsJson = std::string(raw);
      } else if (key == "facts") {
        cache->factsJson = raw;
      } else if (key == "asOfKey") {
        if (auto j = decodeJson(raw)) cache->asOfKey = j->is_string() ? j->get<std::string>() : textForm(*j);
      } else if (key == "zoneId") {
        if (auto j = decodeJson(raw); j && j->is_string()) cache->zoneId = j->get<std::string>();
      } else if (key == "statesGeneration") {
        if (auto j = decodeJson(raw); j && j->is_number_integer()) statesGeneration = j->get<std::int64_t>();
      }
    }
    if (const auto side = sideRowOf(s, factsScopeOf(cache->codecVersion)); side && side->first == cache->generation) {
      l.factsRow = true;
      // From version 7 the head only: the parts are read when needed.
      if (readAll) l.facts = storedText(s, side->second);
      if (cache->codecVersion >= 7) cache->factsStamp = storedFactsStampOf(s);
    }
    if (split) {
      // The issues are the "@cache" row's own list; they, the states and
      // the disposals stay in their rows unless all is read.
      // (A long list decodes beside the reads below: as long as the states take.)
      std::future<std::vector<ActivityIssue>> issuesDecoded;
      if (readAll) {
        if (std::optional<std::string> issues = storedIssuesOf(s, cache->generation)) {
          issuesDecoded = std::async(std::launch::async,
                                     [text = std::move(*issues)] { return decodeIssueListText(text); });
        }
      } else {
        cache->issuesPending = true;
      }
      // Without the states of its own generation (a torn or foreign write)
      // the document is no usable cache.
      cache->statesGeneration = statesGeneration.value_or(cache->generation);
      if (cache->codecVersion >= 8) {
        // The index of that generation, and every row it lists of the
        // generation it names.
        auto index = storedStatesIndex(s);
        if (!index || index->first != cache->statesGeneration) return l;
        const auto rows = stateRowsOf(s);
        if (!stateRowsMatch(index->second, rows)) return l;
        cache->statesIndex = std::move(index->second);
        l.statesRow = true;
        cache->statesPending = true;
        // With `statesLater` and `seriesLater` the rows stay in the store
        // as the series do, read as needed: a refold reads those of its
        // accounts only.
        if (readAll && !(statesLater && seriesLater)) {
          for (const StatesIndexEntry& e : *cache->statesIndex) {
            cache->stateRows.emplace(e.accountId, storedText(s, rows.at(e.accountId).second));
          }
          if (!statesLater) cache->decodeStates();
        }
      } else {
        const auto side = sideRowOf(s, kLegacyStatesScope);
        if (!side || side->first != cache->statesGeneration) return l;
        l.statesRow = true;
        cache->statesPending = true;
        if (readAll) {
          cache->statesText = std::make_shared<const std::string>(storedText(s, side->second));
          if (!statesLater) cache->decodeStates();
        }
      }
      if (readAll && !seriesLater) {
        auto series = takeSeriesReadBack(s, *context, cache->generation, cache->factsStamp);
        cache->seriesReadBack = series.has_value();
        if (!series) series = readSeriesWithStoredForms(s);
        if (!series) return l;
        cache->accountSeries = std::move(series->first);
        cache->portfolioSeries = std::move(series->second);
      } else {
        // Read on first use; that there are rows at all is known now.
        bool anyRow = false;
        s.query("SELECT 1 FROM daily_account_valuation_records LIMIT 1", {},
                [&](const db::SqliteStatement&) { anyRow = true; });
        if (!anyRow) return l;
        cache->seriesPending = true;
      }
      if (issuesDecoded.valid()) cache->issues = issuesDecoded.get();
    } else {
      // Each row goes straight into its account's list, reserved at the
      // account's count: a twenty-year ledger has hundreds of thousands of
      // rows, and a list of whole records first would double the memory.
      StoredSeriesBuilder builder;
      enum Column : int { kAccountId, kCount };
      s.query("SELECT account_id, count(*) FROM daily_account_valuation_records GROUP BY account_id", {},
              [&](const db::SqliteStatement& r) {
                builder.reserve(std::get<std::string>(r.value(kAccountId)),
                                static_cast<std::size_t>(std::get<std::int64_t>(r.value(kCount))));
              });
      readStoredValuations(s, builder);
      if (!builder.hasRows()) return l;
      auto series = std::move(builder).finish();
      cache->accountSeries = std::move(series.first);
      cache->portfolioSeries = std::move(series.second);
    }
    if (readAll && !seriesLater) {
      cache->snapshotPayloads = snapshotPayloadsOf(s);
    } else if (readAll || !cache->snapshotsJson) {
      // Read on first use, one account's row or all of them (a cache hit
      // reads them all when asked, as ever). Whether any is held is known
      // now: asked of a cache read without them (the check that the store
      // is a hit), it read every payload, about 70 MB at 200k beside the
      // published result (bench_window BM_Window/200k/cold/offline). (An
      // older document holding its snapshots itself answers from them.)
      bool held = false;
      // (A payload's size is read from its row's header: only one of two
      // bytes is read whole to be compared, not the first account's megabytes.)
      s.query("SELECT 1 FROM projection_snapshot_records WHERE octet_length(payload_json) <> 2 OR "
              "payload_json <> '[]' LIMIT 1",
              {},
              [&](const db::SqliteStatement&) { held = true; });
      cache->storedSnapshotsHeld = held;
    }
    l.cache = std::move(cache);
    l.usable = true;
    return l;
  };
  Loaded loaded = co_await context_->database->run(std::move(job));
  MarkedLoad out{std::move(loaded.markers), {}};
  if (!loaded.usable) co_return out;
  std::shared_ptr<CachedProjection> cache = std::move(loaded.cache);
  // From version 5 the facts are in their own row; a facts member inside
  // the document would be no facts of this layout.
  context_->worker = loaded.worker;
  if (cache->codecVersion >= 5) {
    cache->factsJson = {};
    const int codec = cache->codecVersion;
    cache->factsInParts = codec >= 7;
    if (loaded.facts) {
      cache->factsText = std::make_shared<const std::string>(std::move(*loaded.facts));
      cache->factsJson = *cache->factsText;
    } else if (loaded.factsRow) {
      cache->factsReader = [database = context_->database, generation = cache->generation, worker = loaded.worker, codec] {
        return waitForWorker<std::optional<StoredFactsTexts>>(
            database, worker, [generation, codec](DatabaseSession& s) { return storedFactsOf(s, generation, codec); });
      };
    }
    if (loaded.factsRow && cache->factsInParts) {
      cache->factsPartsReader = [database = context_->database, generation = cache->generation, worker = loaded.worker] {
        return waitForWorker<std::optional<StoredFactsTexts>>(
            database, worker, [generation](DatabaseSession& s) -> std::optional<StoredFactsTexts> {
              const auto head = sideRowOf(s, kFactsScope);
              if (!head || head->first != generation) return std::nullopt;
              return storedFactsPartsOf(s);
            });
      };
    }
  }
  if (cache->statesPending && loaded.statesRow && cache->statesIndex) {
    // Rows are read while the facts head still carries the stamp it had
    // when the cache was read (or that of the write this cache's own
    // computation makes, which leaves the rows the cache reads as they
    // are): the generation alone may be another write's too.
    // (One copy of the index for both readers.)
    auto rowsIndex = std::make_shared<const std::vector<StatesIndexEntry>>(*cache->statesIndex);
    cache->stateRowsReader = [database = context_->database, generation = cache->statesGeneration, worker = loaded.worker,
                              index = rowsIndex, before = cache->factsStamp,
                              later = cache->writeStamp](const std::vector<std::string>& ids) {
      using Rows = std::unordered_map<std::string, std::string>;
      return waitForWorker<Rows>(database, worker, [&](DatabaseSession& s) {
        if (!before.empty()) {
          const std::string now = storedFactsStampOf(s);
          if (now != before && (later->empty() || now != *later)) {
            throw std::runtime_error("the cached projection was replaced before its states were read");
          }
        }
        return storedStateRowsOf(s, generation, *index, ids);
      });
    };
    cache->stateRowDisposalsReader = [database = context_->database, generation = cache->statesGeneration,
                                      worker = loaded.worker, index = std::move(rowsIndex),
                                      before = cache->factsStamp, later = cache->writeStamp](
                                         const std::vector<std::pair<std::string, KernelDate>>& ids) {
      using Texts = std::unordered_map<std::string, std::vector<std::string>>;
      return waitForWorker<Texts>(database, worker, [&](DatabaseSession& s) {
        // As the rows' reader above.
        if (!before.empty()) {
          const std::string now = storedFactsStampOf(s);
          if (now != before && (later->empty() || now != *later)) {
            throw std::runtime_error("the cached projection was replaced before its states were read");
          }
        }
        const auto head = sideRowOf(s, kStatesIndexScope);
        if (!head || head->first != generation) {
          throw std::runtime_error("the cached projection was replaced before its states were read");
        }
        std::unordered_map<std::string_view, std::int64_t> generationOf;
        for (const StatesIndexEntry& e : *index) generationOf.emplace(e.accountId, e.generation);
        Texts out;
        for (const auto& [id, from] : ids) {
          auto named = generationOf.find(id);
          if (named == generationOf.end()) continue;
          const auto row = sideRowOf(s, stateRowScope(id));
          if (!row || row->first != named->second) {
            throw std::runtime_error("the cached projection was replaced before its states were read");
          }
          if (std::optional<std::vector<std::string>> texts = storedDisposalTextsFrom(s, row->second, from)) {
            out.emplace(id, std::move(*texts));
          }
        }
        return out;
      });
    };
  } else if (cache->statesPending && loaded.statesRow) {
    cache->statesReader = [database = context_->database, generation = cache->statesGeneration, worker = loaded.worker] {
      return waitForWorker<std::optional<std::string>>(
          database, worker, [generation](DatabaseSession& s) { return storedStatesOf(s, generation); });
    };
  }
  if (cache->issuesPending) {
    cache->issuesReader = [database = context_->database, generation = cache->generation, worker = loaded.worker] {
      return waitForWorker<std::optional<std::string>>(
          database, worker, [generation](DatabaseSession& s) { return storedIssuesOf(s, generation); });
    };
  }
  if (cache->seriesPending) {
    cache->seriesReader = [database = context_->database, generation = cache->generation, worker = loaded.worker] {
      using Series = std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>;
      return waitForWorker<Series>(database, worker, [generation](DatabaseSession& s) {
        return storedSeriesOf(s, generation);
      });
    };
  }
  if (!readAll || seriesLater) {
    // Snapshot rows of a later write would not be this cache's, but for
    // those of the write this cache's own computation makes.
    auto ownRows = [generation = cache->generation, later = cache->writeStamp](DatabaseSession& s) {
      const std::optional<std::int64_t> version = stateVersionOf(s, kCacheScope);
      if (version == generation) return true;
      if (!version || later->empty()) return false;
      return storedFactsStampOf(s) == *later;
    };
    cache->snapshotPayloadReader = [database = context_->database, worker = loaded.worker, ownRows] {
      return waitForWorker<OrderedIdMap<std::string>>(database, worker, [ownRows](DatabaseSession& s) {
        if (!ownRows(s)) throw std::runtime_error("the cached projection was replaced before its snapshots were read");
        return snapshotPayloadsOf(s);
      });
    };
    cache->snapshotPayloadsOfAccounts = [database = context_->database, worker = loaded.worker,
                                         ownRows](const std::vector<std::string>& accountIds) {
      nlohmann::json ids = nlohmann::json::array();
      for (const std::string& id : accountIds) ids.push_back(id);
      return waitForWorker<OrderedIdMap<std::string>>(
          database, worker, [ownRows, ids = ids.dump()](DatabaseSession& s) {
            if (!ownRows(s)) {
              throw std::runtime_error("the cached projection was replaced before its snapshots were read");
            }
            OrderedIdMap<std::string> out;
            const SqlValue args[] = {ids};
            enum Column : int { kAccountId, kPayload };
            s.query("SELECT account_id, payload_json FROM projection_snapshot_records WHERE account_id IN (SELECT "
                    "value FROM json_each(?))",
                    args, [&](const db::SqliteStatement& r) {
                      out.put(std::get<std::string>(r.value(kAccountId)), std::get<std::string>(r.value(kPayload)));
                    });
            return out;
          });
    };
    cache->snapshotTailsOf = [database = context_->database, worker = loaded.worker, ownRows](
                                 const std::vector<std::string>& accountIds, KernelDate cut) {
      return waitForWorker<SnapshotTailRead>(database, worker, [ownRows, accountIds, cut](DatabaseSession& s) {
        if (!ownRows(s)) throw std::runtime_error("the cached projection was replaced before its snapshots were read");
        return snapshotTailsOf(s, accountIds, cut);
      });
    };
    cache->snapshotPayloadOf = [database = context_->database, worker = loaded.worker, ownRows](const std::string& accountId) {
      return waitForWorker<std::optional<std::string>>(
          database, worker, [ownRows, accountId](DatabaseSession& s) -> std::optional<std::string> {
            if (!ownRows(s)) {
              throw std::runtime_error("the cached projection was replaced before its snapshots were read");
            }
            std::optional<std::string> out;
            const SqlValue args[] = {accountId};
            s.query("SELECT payload_json FROM projection_snapshot_records WHERE account_id = ?", args,
                    [&](const db::SqliteStatement& r) { out = std::get<std::string>(r.value(0)); });
            return out;
          });
    };
  }
  cache->loadDuration = since(started);
  out.cache = std::move(cache);
  co_return out;
}

QCoro::Task<void> ProjectionRepository::readDeferred(CachedProjection& cache, DeferredReadOptions options) {
  const bool decodeStates = options.decodeStates;
  const bool facts = cache.factsJson.empty() && cache.factsReader;
  const bool payloads = static_cast<bool>(cache.snapshotPayloadReader);
  const bool states = cache.statesPending && !cache.statesText && cache.statesReader;
  // From version 8: the rows not read yet.
  std::vector<std::string> stateRows;
  if (cache.statesPending && cache.statesIndex) {
    for (const StatesIndexEntry& e : *cache.statesIndex) {
      if (!cache.stateRows.count(e.accountId)) stateRows.push_back(e.accountId);
    }
  }
  const bool decode = decodeStates && cache.statesPending;
  const bool series = cache.seriesPending;
  const bool issues = cache.issuesPending;
  if (!facts && !payloads && !states && stateRows.empty() && !decode && !series && !issues) co_return;
  struct Read {
    std::optional<std::vector<ActivityIssue>> issues;
    std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> series;
    std::optional<std::string> facts;
    std::optional<OrderedIdMap<std::string>> payloads;
    std::shared_ptr<const std::string> statesText;
    std::optional<OrderedIdMap<AccountState>> accountStates;
    std::vector<LotDisposal> disposals;
    std::unordered_map<std::string, std::string> stateRows;
  };
  std::shared_ptr<const std::vector<StatesIndexEntry>> index;
  if (cache.statesIndex && cache.statesPending) {
    index = std::make_shared<const std::vector<StatesIndexEntry>>(*cache.statesIndex);
  }
  // (The rows read so far go to the job and come back with the rest.)
  std::unordered_map<std::string, std::string> knownRows;
  if (index && decode) knownRows = std::move(cache.stateRows);
  // The states are decoded here too, off the owner thread.
  auto job = [generation = cache.generation, statesGeneration = cache.statesGeneration, facts, payloads, states,
              decode, series, issues, known = cache.statesText, codec = cache.codecVersion, index,
              stateRows = std::move(stateRows), knownRows = std::move(knownRows), before = cache.factsStamp,
              later = cache.writeStamp](DatabaseSession& s) mutable {
    Read r;
    if (issues) {
      std::optional<std::string> text = storedIssuesOf(s, generation);
      if (!text) throw std::runtime_error("the cached projection was replaced before its issues were read");
      r.issues = decodeIssueListText(*text);
    }
    if (facts) r.facts = storedFactsHeadOf(s, generation, codec);
    if (payloads || states) {
      if (stateVersionOf(s, kCacheScope) != generation) {
        throw std::runtime_error("the cached projection was replaced before its snapshots were read");
      }
      if (payloads) r.payloads = snapshotPayloadsOf(s);
    }
    r.statesText = known;
    if (states) {
      if (std::optional<std::string> text = storedStatesOf(s, statesGeneration)) {
        r.statesText = std::make_shared<const std::string>(std::move(*text));
      }
    }
    if (index) {
      // As the cache's stateRowsReader reads them.
      if (!before.empty()) {
        const std::string now = storedFactsStampOf(s);
        if (now != before && (later->empty() || now != *later)) {
          throw std::runtime_error("the cached projection was replaced before its states were read");
        }
      }
      r.stateRows = std::move(knownRows);
      for (auto& [id, text] : storedStateRowsOf(s, statesGeneration, *index, stateRows)) {
        r.stateRows.insert_or_assign(id, std::move(text));
      }
    }
    // The states are decoded beside the series' read (the longest), and the
    // portfolio's series summed beside what follows that read: the worker
    // is held that much shorter (bench/window, 200k warm).
    std::future<void> decoded;
    if (decode) {
      decoded = std::async(std::launch::async, [&r, &index] {
        CachedProjection c;
        c.statesPending = true;
        if (index) {
          c.statesIndex = *index;
          c.stateRows = std::move(r.stateRows);
        } else {
          c.statesText = r.statesText;
        }
        c.decodeStates();
        r.accountStates = std::move(c.accountStates);
        r.disposals = std::move(c.disposals);
        r.stateRows = std::move(c.stateRows);
      });
    }
    std::future<ValuationSeries> summed;
    if (series) {
      auto [accounts, base] = storedAccountSeriesOf(s, generation);
      r.series.emplace(std::move(accounts), ValuationSeries());
      summed = std::async(std::launch::async, [&accounts = r.series->first, base = std::move(base)] {
        return aggregateProjectionSeries(accounts, base);
      });
    }
    if (summed.valid()) r.series->second = summed.get();
    if (decoded.valid()) decoded.get();
    return r;
  };
  Read read = co_await context_->database->run(std::move(job));
  if (read.issues) {
    cache.issues = std::move(*read.issues);
    cache.issuesPending = false;
    cache.issuesReader = nullptr;
  }
  if (read.series) {
    cache.accountSeries = std::move(read.series->first);
    cache.portfolioSeries = std::move(read.series->second);
    cache.seriesPending = false;
    cache.seriesReader = nullptr;
  }
  if (facts) {
    cache.factsReader = nullptr;
    if (read.facts) {
      cache.factsText = std::make_shared<const std::string>(std::move(*read.facts));
      cache.factsJson = *cache.factsText;
    }
  }
  if (read.payloads) {
    cache.snapshotPayloadReader = nullptr;
    cache.snapshotPayloads = std::move(*read.payloads);
  }
  if (states) {
    cache.statesReader = nullptr;
    cache.statesText = std::move(read.statesText);
  }
  if (index) {
    for (auto& [id, text] : read.stateRows) cache.stateRows.insert_or_assign(id, std::move(text));
  }
  if (read.accountStates) {
    cache.accountStates = std::move(*read.accountStates);
    cache.disposals = std::move(read.disposals);
    cache.statesPending = false;
  }
}

QCoro::Task<bool> ProjectionRepository::stillHolds(const CachedProjection& cache) {
  auto job = [generation = cache.generation, stamp = cache.factsStamp](DatabaseSession& s) {
    const bool same = stateVersionOf(s, kCacheScope) == generation && storedFactsStampOf(s) == stamp;
    return std::make_pair(same, std::this_thread::get_id());
  };
  const std::pair<bool, std::thread::id> read = co_await context_->database->run(std::move(job));
  // As a load of the cache here would have noted it.
  context_->worker = read.second;
  co_return read.first;
}

QCoro::Task<void> ProjectionRepository::clear() {
  co_await valuations_.clear();
  co_await stateRows_.clear();
  co_await lots_.clear();
  co_await keyframes_.clear();
  co_await snapshots_.clear();
}

QCoro::Task<void> ProjectionRepository::rebuild() {
  co_await clear();
  co_await stateRows_.markDirty(UnixTime(0));
}

QCoro::Task<std::set<std::string>> ProjectionRepository::rowsUnchangedByRun(StartDayMap starts,
                                                                           SharedKernelResult run,
                                                                           std::string baseCurrency) {
  auto job = [starts = std::move(starts), run, base = std::move(baseCurrency)](DatabaseSession& s) {
    std::set<std::string> out;
    const UnixTime writeTime = UnixTime::now();
    for (const auto& [id, day] : starts) {
      // Valuations: the same rows from the day on, column for column.
      std::vector<db::DailyAccountValuationRecord> fresh;
      if (const ValuationSeries* series = run->accountSeries().find(id)) {
        for (const DailyValuation& v : series->valuations) {
          if (v.date < day) continue;
          fresh.push_back(db::DailyAccountValuationRecord{}.copyWith(valuationRow(v, base, writeTime)));
        }
      }
      const db::DailyAccountValuationRecordsTable table;
      const std::vector<SqlValue> args = {id, storedDay(day).seconds()};
      std::vector<db::DailyAccountValuationRecord> stored =
          s.select(table, "WHERE account_id = ? AND date >= ? ORDER BY date ASC", args);
      if (stored.size() != fresh.size()) continue;
      bool same = true;
      for (std::size_t i = 0; same && i < stored.size(); ++i) {
        fresh[i].calculatedAt = stored[i].calculatedAt;
        fresh[i].updatedAt = stored[i].updatedAt;
        same = fresh[i] == stored[i];
      }
      if (!same) continue;
      // Keyframes: every lot-keeping one of the run stored with the same
      // state, and no other stored from the day on.
      std::map<std::int64_t, const kernel::Keyframe*> frames;
      std::int64_t from = storedDay(day).seconds();
      if (const kernel::Keyframes* list = run->keyframes().find(id)) {
        for (const auto& [epochDay, frame] : *list) {
          if (frame.holdsStandInLots()) continue;
          const std::int64_t date = storedDay(KernelDate::fromEpochDay(epochDay)).seconds();
          frames.emplace(date, &frame);
          from = std::min(from, date);
        }
      }
      std::size_t matched = 0;
      const SqlValue keyArgs[] = {id, from};
      enum Column : int { kDate, kPayload, kVersion };
      s.query("SELECT date, payload_json, version FROM projection_keyframe_records WHERE account_id = ? AND date >= ?",
              keyArgs, [&](const db::SqliteStatement& r) {
                if (!same) return;
                const std::int64_t date = std::get<std::int64_t>(r.value(kDate));
                auto it = frames.find(date);
                if (it == frames.end()) {
                  // Rows before the day that the run did not make stay either way.
                  if (date >= storedDay(day).seconds()) same = false;
                  return;
                }
                const std::optional<std::string_view> payload = payloadBytes(r, kPayload);
                const db::SqlValueView version = r.valueAt(kVersion);
                if (!payload || version.type != db::SqlType::Integer) {
                  same = false;
                  return;
                }
                // The binary form counts when its bytes are the run's (the
                // form is deterministic); the text forms when they read back
                // as the run's text.
                if (version.integer == kBinaryKeyframeVersion) {
                  KeyframePayloads payloads;
                  same = *payload == payloads.of(*it->second);
                } else {
                  const std::optional<std::string> text = keyframeText(*payload, version.integer);
                  same = text && *text == accountStateText(it->second->state());
                }
                if (same) ++matched;
              });
      if (same && matched == frames.size()) out.insert(id);
    }
    return out;
  };
  std::set<std::string> out = co_await context_->database->run(std::move(job));
  co_return std::set<std::string>(std::move(out));
}

QCoro::Task<void> ProjectionRepository::persist(std::string asOfKey, std::string baseCurrency,
                                                std::optional<StartDayMap> startDates, std::string fingerprint,
                                                std::int64_t generation, SharedKernelResult result,
                                                PersistOptions options) {
  if (startDates) {
    co_await persistDirty(std::move(asOfKey), std::move(baseCurrency), std::move(*startDates), std::move(fingerprint),
                          generation, std::move(result), std::move(options));
    co_return;
  }
  const UnixTime writeTime = UnixTime::now();
  const auto started = Clock::now();
  const KernelResult& r = *result;
  const CanonicalFacts& facts = r.facts();
  WriteSummary summary;
  auto step = Clock::now();
  auto lap = [&step](std::chrono::microseconds& into) {
    into = since(step);
    step = Clock::now();
  };

  // The whole write is one transaction: a crash or a failure leaves the
  // previous projection whole, and its one commit syncs the journal and the
  // file once rather than at every step. Each text is built on the worker
  // just before its row is written, so that no more than one is held at a
  // time.
  const std::string& base = facts.policy.baseCurrency;
  int count = 0;
  for (const auto& [id, series] : r.accountSeries()) count += static_cast<int>(series.valuations.size());
  std::vector<std::string_view> rewritten;
  auto job = [&](DatabaseSession& s) {
    rewritten.clear();
    IssueListTexts issueTexts;
    // Everything the threads below read is at hand before they start (the
    // result's parts may be read when first asked for).
    (void)r.accountStates();
    (void)r.disposals();
    (void)r.issues();
    if (options.persistSnapshots) (void)r.accountSnapshots();
    ProjectionDocumentInfo info{asOfKey, baseCurrency, options.zoneId.empty() ? systemZoneId() : options.zoneId};
    std::size_t lots = 0;
    for (const auto& [id, state] : r.accountStates()) {
      for (std::size_t i = 0; i < state.positionCount(); ++i) lots += state.positionAt(i).lots.size() + 1;
    }
    // About the bytes of the states rows (step 5).
    const std::size_t statesBytes = (lots + r.disposals().size() + r.issues().size()) * 256;
    // 1. Keyframes.
    if (options.keyframes && !options.keyframes->empty()) {
      const UnixTime keyframeTime = UnixTime::now();
      const db::ProjectionKeyframeRecordsTable table;
      const std::int64_t changesBefore = sqlite3_total_changes64(s.connection().handle());
      // A stored keyframe with the run's bytes stays as it is (its pages
      // are neither written nor journaled); the others are written over or
      // go.
      struct StoredFrame {
        std::int64_t rowid = 0;
        bool binary = false;
        std::int64_t bytes = -1;
      };
      std::map<std::pair<std::string, std::int64_t>, StoredFrame> storedFrames;
      std::vector<std::int64_t> strayFrames;
      enum Column : int { kRowid, kAccountId, kDate, kVersion, kPayloadBytes };
      s.query("SELECT rowid, account_id, date, version, octet_length(payload_json) FROM projection_keyframe_records",
              {}, [&](const db::SqliteStatement& row) {
                sqlite3_stmt* st = row.handle();
                const std::int64_t rowid = sqlite3_column_int64(st, kRowid);
                if (sqlite3_column_type(st, kAccountId) != SQLITE_TEXT || sqlite3_column_type(st, kDate) != SQLITE_INTEGER) {
                  strayFrames.push_back(rowid);
                  return;
                }
                StoredFrame f;
                f.rowid = rowid;
                f.binary = sqlite3_column_type(st, kVersion) == SQLITE_INTEGER &&
                           sqlite3_column_int64(st, kVersion) == kBinaryKeyframeVersion;
                if (sqlite3_column_type(st, kPayloadBytes) == SQLITE_INTEGER) {
                  f.bytes = sqlite3_column_int64(st, kPayloadBytes);
                }
                storedFrames.emplace(
                    std::make_pair(std::string(row.valueAt(kAccountId).text), sqlite3_column_int64(st, kDate)), f);
              });
      // The run made the payloads as it took its keyframes.
      KeyframePayloads payloads;
      KeyframeInserter writer(s);
      for (const auto& [id, list] : *options.keyframes) {
        for (const auto& [epochDay, frame] : list) {
          // A keyframe holding positions only in aggregate can never seed a
          // refold (its lots are gone): it is not written.
          if (frame.holdsStandInLots()) continue;
          const UnixTime date = storedDay(KernelDate::fromEpochDay(epochDay));
          const std::string& payload = payloads.of(frame);
          summary.keyframeBytes += payload.size();
          auto stored = storedFrames.find(std::make_pair(id, date.seconds()));
          if (stored != storedFrames.end()) {
            const StoredFrame f = stored->second;
            storedFrames.erase(stored);
            if (f.binary && f.bytes == static_cast<std::int64_t>(payload.size()) &&
                storedPayloadIs(s, table.sqlName(), "payload_json", f.rowid, SQLITE_BLOB, payload)) {
              continue;
            }
          }
          writer.add(id, date, payload, keyframeTime);
        }
      }
      writer.finish();
      for (const auto& [key, f] : storedFrames) strayFrames.push_back(f.rowid);
      deleteRowids(s, table.sqlName(), strayFrames);
      s.markWritten(table.sqlName());
      // A table whose rows all stayed needs no check of its keys.
      if (sqlite3_total_changes64(s.connection().handle()) != changesBefore) rewritten.push_back(table.sqlName());
    }
    lap(summary.keyframes);

    // 2. Snapshots, built as the keyframes.
    if (options.persistSnapshots) {
      const db::ProjectionSnapshotRecordsTable table;
      // As the keyframes: a stored payload with the run's text stays.
      std::unordered_map<std::string, std::int64_t> storedSnapshots;
      std::vector<std::int64_t> straySnapshots;
      enum Column : int { kRowid, kAccountId };
      s.query("SELECT rowid, account_id FROM projection_snapshot_records", {}, [&](const db::SqliteStatement& row) {
        sqlite3_stmt* st = row.handle();
        if (sqlite3_column_type(st, kAccountId) != SQLITE_TEXT) {
          straySnapshots.push_back(sqlite3_column_int64(st, kRowid));
          return;
        }
        storedSnapshots.emplace(std::string(row.valueAt(kAccountId).text), sqlite3_column_int64(st, kRowid));
      });
      auto writer = snapshotRows(s, table);
      const AccountSnapshots& all = result->accountSnapshots();
      std::size_t estimate = 0;
      for (const auto& [id, list] : all) estimate += list.size() * 128;
      struct Encoded {
        std::string payload;
        std::optional<SnapshotTail> tail;
      };
      std::vector<std::pair<std::size_t, std::optional<SnapshotTail>>> tails;
      encodeInOrder(
          all.size(), estimate, 4,
          [&](std::size_t i) {
            Encoded e;
            SnapshotPayload payload = snapshotPayload(all.at(i).second);
            e.tail = snapshotPayloadTail(payload);
            e.payload = std::move(payload.text);
            return e;
          },
          [&](std::size_t i, Encoded e) {
            const std::string& accountId = all.at(i).first;
            summary.snapshotBytes += e.payload.size();
            tails.emplace_back(i, std::move(e.tail));
            if (auto stored = storedSnapshots.find(accountId); stored != storedSnapshots.end()) {
              const std::int64_t rowid = stored->second;
              storedSnapshots.erase(stored);
              if (storedPayloadIs(s, table.sqlName(), "payload_json", rowid, SQLITE_TEXT, e.payload)) return;
              deleteRowids(s, table.sqlName(), {rowid});
            }
            writer.add(db::ProjectionSnapshotRecordsCompanion::insert(accountId, std::move(e.payload), writeTime));
          });
      writer.finish();
      for (const auto& [id, rowid] : storedSnapshots) straySnapshots.push_back(rowid);
      deleteRowids(s, table.sqlName(), straySnapshots);
      s.markWritten(table.sqlName());
      // The tails once their rows are in (their stamps are the rows').
      removeSnapshotTails(s);
      for (const auto& [i, tail] : tails) putSnapshotTail(s, all.at(i).first, tail, writeTime);
    }
    lap(summary.snapshots);

    // 3. Lots and disposals, built a row at a time as the valuations below.
    if (options.persistLots) {
      writeAllLots(s, r, result, options, summary, writeTime, rewritten, generation);
    }
    lap(summary.lots);

    // 4. Valuations, built on the worker a row at a time: every row at once
    // costs far more in fresh memory (about 1.7 KB a row) than writing it.
    // Rows equal to those stored are not written again (see RowRewrite).
    writeAllValuations(s, r, result, options, summary, writeTime, rewritten, generation, base, count);
    summary.duration = since(started);
    lap(summary.valuations);

    // 5. The "@cache" row, the states beside it and the facts of its own
    // generation.
    {
      const std::string documentText = projectionDocumentText(info);
      issueTexts = issueListTexts(result->issues());
      const std::string& issues = issueTexts.all;
      summary.documentBytes = documentText.size();
      lap(summary.document);
      deleteAllStateRows(s);
      // Each account's states row is made on a few threads and written as
      // it comes, in order: all of them at once stood beside the write's
      // other texts (bench_window BM_Window/200k/cold/offline).
      const OrderedIdMap<AccountState>& states = r.accountStates();
      const DisposalsByAccount disposals(r.disposals());
      std::vector<StatesIndexEntry> index;
      index.reserve(states.size());
      encodeInOrder(
          states.size(), statesBytes, 2,
          [&](std::size_t i) {
            const auto& [id, state] = states.at(i);
            return stateRowText(id, state, disposals.of(id));
          },
          [&](std::size_t, StateRowText row) {
            summary.documentBytes += row.text.size();
            writeSideRow(s, stateRowScope(row.id), generation, row.text, writeTime);
            row.text = std::string();
            index.push_back(StatesIndexEntry{std::move(row.id), generation, std::move(row.assets), std::move(row.digest)});
          });
      writeSideRow(s, kStatesIndexScope, generation, statesIndexText(index), writeTime);
      writeAllFactsRows(s, facts, generation, writeTime, options.stamp.empty() ? freshFactsStamp() : options.stamp,
                        summary.documentBytes);
      carrySnapshotTailTrust(s, generation, options.persistSnapshots ? TailsWritten::all : TailsWritten::some,
                             writeTime);
      writeCacheRow(s, generation, issues, documentText, fingerprint, writeTime);
    }
    lap(summary.cacheRow);

    // 6. Each account's issues, and the markers the write consumes.
    writeAccountIssueRows(s, facts.accounts, issueTexts, writeTime);
    consumeMarkersIn(s, options.consume);
    lap(summary.issues);
  };
  // One job, submitted before this returns to its caller: the worker runs
  // its jobs in order, so whatever the caller asks of the store afterwards
  // (a load, the next write) sees this write or its failure, even while
  // the caller goes on without awaiting it.
  auto outer = [&job, &rewritten, &summary, context = context_](DatabaseSession& s) {
    // (A full write's series are the run's: the next load reads them.)
    context->seriesReadBack.reset();
    // Rewriting every projection table touches far more pages than the
    // connection's default cache holds: with a larger one for the write they
    // are not written out and read back before each commit.
    std::int64_t cacheBefore = -2000;
    if (auto v = s.queryValue("PRAGMA cache_size"); v && std::holds_alternative<std::int64_t>(*v)) {
      cacheBefore = std::get<std::int64_t>(*v);
    }
    s.connection().exec("PRAGMA cache_size = " + std::to_string(kFullWriteCacheKib));
    try {
      withoutForeignKeyActions(s, job, rewritten, &summary.checks);
    } catch (...) {
      s.connection().exec("PRAGMA cache_size = " + std::to_string(cacheBefore));
      throw;
    }
    s.connection().exec("PRAGMA cache_size = " + std::to_string(cacheBefore));
  };
  co_await context_->database->run(std::move(outer));
  lap(summary.commit);
  summary.commit -= std::min(summary.commit, summary.checks);
  lastWrite_ = summary;
}

// A write with start days: only those accounts, their valuations from
// their day on, their lots where they changed and their disposals from
// their day on; one transaction on the database's worker (each commit costs
// a sync of the file, and a failure then leaves the previous store whole).
QCoro::Task<void> ProjectionRepository::persistDirty(std::string asOfKey, std::string baseCurrency,
                                                     StartDayMap startDates, std::string fingerprint,
                                                     std::int64_t generation, SharedKernelResult result,
                                                     PersistOptions options) {
  const UnixTime writeTime = UnixTime::now();
  const auto started = Clock::now();
  auto summary = std::make_shared<WriteSummary>();
  std::vector<std::pair<std::string, KernelDate>> order(startDates.begin(), startDates.end());
  std::sort(order.begin(), order.end());
  ProjectionDocumentInfo info{std::move(asOfKey), std::move(baseCurrency),
                              options.zoneId.empty() ? systemZoneId() : options.zoneId};
  // The facts the write reads: the delta's head and parts when given (the
  // result's own facts may not even be read yet), else the result's.
  const CanonicalFacts* factsOf = options.factsDelta ? options.factsDelta->facts.get() : &result->facts();
  // Shared: the job may be copied on its way to the worker, and the
  // payloads and states texts are large.
  auto held = std::make_shared<const PersistOptions>(std::move(options));
  auto job = [result, order = std::move(order), held, info = std::move(info), generation,
              fingerprint = std::move(fingerprint), writeTime, started, summary, factsOf,
              context = context_](DatabaseSession& s) {
    context->seriesReadBack.reset();
    const PersistOptions& options = *held;
    const KernelResult& r = *result;
    const CanonicalFacts& facts = *factsOf;
    WriteSummary& w = *summary;
    std::set<std::string> accounts;
    for (const auto& [id, day] : order) accounts.insert(id);
    auto written = [&](const std::string& id) { return accounts.count(id) > 0; };
    // The written accounts' states and disposals: as the merge gave them
    // when its result reads the others' from the store.
    const MergedStates* merged =
        options.statesWritten == PersistOptions::StatesWritten::writtenAccounts ? options.mergedStates.get() : nullptr;
    auto stateOf = [&](const std::string& id) -> const AccountState* {
      return merged ? merged->states.find(id) : r.accountStates().find(id);
    };
    std::unordered_map<std::string_view, std::vector<const LotDisposal*>> disposalsByAccount;
    bool disposalsGrouped = false;
    auto disposalsOf = [&](const std::string& id) -> const std::vector<const LotDisposal*>& {
      if (!disposalsGrouped) {
        disposalsGrouped = true;
        if (merged) {
          for (const auto& [account, list] : merged->disposals) {
            auto& into = disposalsByAccount[account];
            for (const LotDisposal& d : list) into.push_back(&d);
          }
        } else {
          for (const LotDisposal& d : r.disposals()) disposalsByAccount[d.accountId].push_back(&d);
        }
      }
      static const std::vector<const LotDisposal*> none;
      auto it = disposalsByAccount.find(id);
      return it == disposalsByAccount.end() ? none : it->second;
    };
    auto step = Clock::now();
    auto lap = [&step](std::chrono::microseconds& into) {
      into = since(step);
      step = Clock::now();
    };
    // Derived rows, rebuilt from the ledger when lost: the commit leaves
    // its sync to the next synced one (bench_projection: one edit).
    s.transaction([&](DatabaseSession& tx) {
      // 1. Keyframes: those of the run; an earlier run's from a start on no
      // longer describe the account, and of its as-of keyframes (days that
      // are not month starts) before the start only the latest can still
      // seed a next refold.
      // A keyframe whose stored text is the same stays as it is: the
      // accounts a transfer group pulls in are mostly rewritten unchanged.
      if (options.keyframes && !options.keyframes->empty()) {
        writeDirtyKeyframes(tx, options, w, writeTime, order);
      }
      lap(w.keyframes);

      // 2. Snapshots of the written accounts: the payloads made already as
      // they are, the others compacted from the result.
      if (options.persistSnapshots) {
        writeDirtySnapshots(tx, r, result, options, w, writeTime, generation, accounts);
      }
      lap(w.snapshots);

      // 3. Lots where they changed; disposals from each account's day on.
      if (options.persistLots) {
        const db::LotRecordsTable lotTable;
        const db::LotDisposalRecordsTable disposalTable;
        for (const auto& [id, day] : order) {
          std::unordered_map<std::string, db::LotRecord> stored;
          for (auto& row : tx.select(lotTable, "WHERE account_id = ?", std::vector<SqlValue>{id})) {
            std::string key = row.id;
            stored.emplace(std::move(key), std::move(row));
          }
          std::vector<db::LotRecordsCompanion> changed;
          if (const AccountState* state = stateOf(id)) {
            for (std::size_t i = 0; i < state->positionCount(); ++i) {
              const PositionState& p = state->positionAt(i);
              for (const Lot& lot : p.lots) {
                db::LotRecordsCompanion row = lotRow(id, p, lot, writeTime);
                auto it = stored.find(row.id.value());
                if (it != stored.end()) {
                  db::LotRecord candidate = db::LotRecord{}.copyWith(row);
                  candidate.createdAt = it->second.createdAt;
                  candidate.updatedAt = it->second.updatedAt;
                  const bool same = candidate == it->second;
                  stored.erase(it);
                  if (same) continue;
                }
                changed.push_back(std::move(row));
              }
            }
          }
          const bool fromDay = day.year() > 1970;
          if (fromDay) {
            tx.remove(disposalTable, "account_id = ? AND disposed_at >= ?", {id, storedDay(day).seconds()});
          } else {
            tx.remove(disposalTable, "account_id = ?", {id});
          }
          // Lots that are gone; a disposal refers to its lot, so after the
          // disposals that go.
          for (const auto& [lotId, row] : stored) tx.remove(lotTable, "id = ?", {lotId});
          db::writeBatch(tx, lotTable, changed, db::dao_detail::BatchMode::InsertOrUpdate);
          std::vector<db::LotDisposalRecordsCompanion> disposals;
          const std::string method = methodOf(facts, id);
          for (const LotDisposal* d : disposalsOf(id)) {
            if (fromDay && d->date < day) continue;
            disposals.push_back(disposalRow(id, *d, method, writeTime));
          }
          db::writeBatch(tx, disposalTable, disposals, db::dao_detail::BatchMode::Insert);
        }
      }
      lap(w.lots);

      // 4. Valuations from each account's day on, with the account's compact
      // form: it keeps its days before the start and takes the new rows, and
      // it is kept only when it describes the rows in the table afterwards.
      {
        const db::DailyAccountValuationRecordsTable table;
        const std::string& base = facts.policy.baseCurrency;
        int total = 0;
        std::vector<db::DailyAccountValuationRecordsCompanion> rows;
        std::vector<int> years;
        for (const auto& [id, day] : order) {
          rows.clear();
          years.clear();
          const ValuationSeries* series =
              options.writtenSeries ? options.writtenSeries->find(id) : r.accountSeries().find(id);
          if (series) {
            for (const DailyValuation& v : series->valuations) {
              if (!(v.date < day)) {
                rows.push_back(valuationRow(v, base, writeTime));
                years.push_back(v.date.year());
              }
            }
          }
          total += static_cast<int>(rows.size());
          const bool partial = day.year() > 1970;
          const int startYear = partial ? day.year() : 0;
          // The year of the start keeps its days before the start: from the
          // year's stored form when it matches the year's rows, else from the
          // rows themselves.
          StoredSeriesEncoder encoder;
          if (partial && chunkableYear(startYear)) {
            const std::int64_t cut = storedDay(day).seconds();
            const auto [from, to] = yearRange(startYear);
            const std::optional<std::string> old = seriesRowOf(tx, id, startYear);
            const std::optional<StoredSeriesShape> before = tableShapeOf(tx, id, from, to);
            if (!(old && before && storedSeriesShape(*old) == *before && encoder.addStoredBefore(*old, cut))) {
              encoder = StoredSeriesEncoder();
              const std::vector<SqlValue> args = {id, from, cut};
              for (const auto& row :
                   tx.select(table, "WHERE account_id = ? AND date >= ? AND date < ? ORDER BY date ASC", args)) {
                encoder.add(row);
              }
            }
          }
          if (partial) {
            tx.remove(table, "account_id = ? AND date >= ?", {id, storedDay(day).seconds()});
            deleteSeriesRows(tx, id, startYear);
          } else {
            tx.remove(table, "account_id = ?", {id});
            deleteSeriesRows(tx, id);
          }
          db::writeBatch(tx, table, rows, db::dao_detail::BatchMode::InsertOrUpdate);
          std::optional<int> year;
          if (partial) year = startYear;
          for (std::size_t i = 0; i < rows.size(); ++i) {
            if (year && years[i] != *year) {
              keepSeriesRowIfExact(tx, id, *year, encoder, generation, writeTime);
              encoder = StoredSeriesEncoder();
            }
            year = years[i];
            encoder.add(rows[i]);
          }
          if (year) keepSeriesRowIfExact(tx, id, *year, encoder, generation, writeTime);
        }
        w.mode = "dirty";
        w.accounts = static_cast<int>(order.size());
        w.rows = total;
      }
      w.duration = since(started);
      lap(w.valuations);

      // 5. The "@cache" row with the states and the facts beside it: of the
      // facts the parts that changed.
      const IssueListTexts issueTexts = issueListTexts(r.issues());
      {
        const std::string& issues = issueTexts.all;
        // The stored index the cache's states were read from, while the
        // store still holds it and every row it lists.
        std::optional<std::pair<std::int64_t, std::vector<StatesIndexEntry>>> stored = storedStatesIndex(tx);
        const auto storedRows = stateRowsOf(tx);
        const bool base = stored && options.statesGeneration && stored->first == *options.statesGeneration &&
                          stateRowsMatch(stored->second, storedRows);
        using Written = PersistOptions::StatesWritten;
        const Written mode = base ? options.statesWritten : Written::all;
        ProjectionDocumentInfo documentInfo = info;
        w.documentBytes = 0;
        if (mode == Written::none) {
          // The rows stay as they are; the document names their index.
          if (stored->first != generation) documentInfo.statesGeneration = stored->first;
        } else {
          // The rows this write makes, and the result's accounts in order.
          std::vector<std::string> order;
          std::unordered_map<std::string, StateRowText> made;
          if (mode == Written::writtenAccounts) {
            if (merged) {
              order = merged->order;
            } else {
              for (const auto& [id, state] : r.accountStates()) order.push_back(id);
            }
            for (const std::string& id : order) {
              if (!written(id)) continue;
              if (const AccountState* state = stateOf(id)) {
                made.emplace(id, stateRowText(id, *state, disposalsOf(id)));
              }
            }
          } else {
            for (StateRowText& row : stateRowTexts(r)) {
              order.push_back(row.id);
              std::string id = row.id;
              made.emplace(std::move(id), std::move(row));
            }
          }
          std::unordered_map<std::string_view, const StatesIndexEntry*> storedEntry;
          if (stored) {
            for (const StatesIndexEntry& e : stored->second) storedEntry.emplace(e.accountId, &e);
          }
          std::vector<StatesIndexEntry> index;
          index.reserve(order.size());
          for (const std::string& id : order) {
            auto m = made.find(id);
            auto e = storedEntry.find(id);
            if (m == made.end() && e == storedEntry.end()) {
              // (Only when the store is not as the cache read it.)
              const AccountState* state = r.accountStates().find(id);
              if (!state) throw std::runtime_error("the cached projection's states changed before the write");
              m = made.emplace(id, stateRowText(id, *state, disposalsOf(id))).first;
            }
            if (m == made.end()) {
              // An account not written keeps its row.
              index.push_back(*e->second);
              continue;
            }
            // A row whose text is the same stays as it is. (Another digest
            // is another state: its row is not read to be compared.)
            const bool otherState = e != storedEntry.end() && !e->second->digest.empty() &&
                                    !m->second.digest.empty() && e->second->digest != m->second.digest;
            if (e != storedEntry.end() && !otherState) {
              auto row = storedRows.find(id);
              if (row != storedRows.end() && row->second.first == e->second->generation &&
                  storedText(tx, row->second.second) == m->second.text) {
                // (The state's digest describes the row's text as well.)
                index.push_back(*e->second);
                index.back().digest = std::move(m->second.digest);
                continue;
              }
            }
            writeSideRow(tx, stateRowScope(id), generation, m->second.text, writeTime);
            w.documentBytes += m->second.text.size();
            index.push_back(StatesIndexEntry{id, generation, std::move(m->second.assets), std::move(m->second.digest)});
          }
          // Rows of accounts the result no longer has go, and so does the
          // row of the earlier layout.
          const std::unordered_set<std::string_view> kept(order.begin(), order.end());
          for (const auto& [id, row] : storedRows) {
            if (kept.count(id)) continue;
            const SqlValue args[] = {stateRowScope(id)};
            tx.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
          }
          {
            const SqlValue args[] = {std::string(kLegacyStatesScope)};
            tx.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
          }
          writeSideRow(tx, kStatesIndexScope, generation, statesIndexText(index), writeTime);
        }
        const std::string document = projectionDocumentText(documentInfo);
        w.documentBytes += document.size();
        lap(w.document);
        const PersistOptions::FactsDelta* delta = options.factsDelta ? &*options.factsDelta : nullptr;
        writeFactsRows(tx, facts, delta, generation, writeTime, options.stamp.empty() ? freshFactsStamp() : options.stamp,
                       w.documentBytes);
        carrySnapshotTailTrust(tx, generation, TailsWritten::some, writeTime);
        writeCacheRow(tx, generation, issues, document, fingerprint, writeTime);
      }
      lap(w.cacheRow);

      // 6. Each account's issues (and the markers the write consumes).
      writeAccountIssueRows(tx, facts.accounts, issueTexts, writeTime);
      consumeMarkersIn(tx, options.consume);
      lap(w.issues);
    }, Durability::deferred);
    if (options.readSeriesBack) keepSeriesReadBack(s, *context);
  };
  co_await context_->database->run(std::move(job));
  lastWrite_ = *summary;
}

}  // namespace cindral::projection
