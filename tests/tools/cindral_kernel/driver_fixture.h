#pragma once
// Two stores of one ledger: "inc" is brought up to date incrementally, the
// way the driver plans it; "full" gets the same edits and is rebuilt from
// scratch each time. Their stored lots, disposals, issues and valuations
// must agree, and so must their "@cache" documents (account states included),
// list order aside.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/compute/kernel_executor.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/data/store_fixture.h"
#include "projection_driver.h"

namespace cindral::tools::testing {

using namespace cindral::projection::testing;
using projection::ProjectionRepository;

inline DriverOutcome drive(LedgerDatabase& store, KernelDate asOf, const std::string& zone = "Europe/Berlin") {
  projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
  DriverOptions options;
  options.asOf = asOf;
  options.zoneId = zone;
  DriverOutcome outcome = waitTask(refreshProjection(store.db, &coordinator, options));
  waitTask(coordinator.dispose());
  return outcome;
}

// Issues of the "@cache" row, one line each, sorted.
inline std::vector<std::string> cacheIssues(LedgerDatabase& store) {
  const std::string text = store.run([](db::DatabaseSession& s) {
    auto v = s.queryValue("SELECT activity_issues FROM projection_state_records WHERE scope = '@cache'");
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string("[]");
  });
  std::vector<std::string> out;
  for (const auto& issue : nlohmann::ordered_json::parse(text)) out.push_back(issue.dump());
  std::sort(out.begin(), out.end());
  return out;
}

// The "@cache" document as lines, list order aside: one line per account
// state (keys and positions, open and closed, sorted; lots in their order),
// per entry of the other objects and per element of the arrays.
inline std::vector<std::string> cacheDocument(LedgerDatabase& store) {
  auto stored = [&store](std::string_view scope, const char* none) {
    return store.run([scope = std::string(scope), none](db::DatabaseSession& s) {
      const db::SqlValue args[] = {scope};
      auto v = s.queryValue("SELECT snapshot_json FROM projection_state_records WHERE scope = ?", args);
      return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string(none);
    });
  };
  nlohmann::json document = nlohmann::json::parse(stored("@cache", "{}"));
  // Which write's states row the document uses is no part of the result.
  document.erase("statesGeneration");
  // The states, facts and quote table are stored beside the document: each
  // account's state and disposals in a row of its own, and the asset ids
  // the index lists of each (the generation of each row aside).
  store.run([&document](db::DatabaseSession& s) {
    nlohmann::json states = nlohmann::json::object();
    nlohmann::json disposals = nlohmann::json::array();
    const std::string prefix(projection::kStatesRowPrefix);
    s.query("SELECT scope, snapshot_json FROM projection_state_records WHERE substr(scope, 1, " +
                std::to_string(prefix.size()) + ") = '" + prefix + "'",
            {}, [&](const db::SqliteStatement& row) {
              const nlohmann::json j = nlohmann::json::parse(std::get<std::string>(row.value(1)));
              states[std::get<std::string>(row.value(0)).substr(prefix.size())] = j.at("state");
              for (const auto& d : j.at("disposals")) disposals.push_back(d);
            });
    document["accountStates"] = states;
    document["disposals"] = disposals;
    const db::SqlValue args[] = {std::string(projection::kStatesIndexScope)};
    auto index = s.queryValue("SELECT snapshot_json FROM projection_state_records WHERE scope = ?", args);
    nlohmann::json assets = nlohmann::json::object();
    if (index && std::holds_alternative<std::string>(*index)) {
      for (const auto& e : nlohmann::json::parse(std::get<std::string>(*index)).at("accounts")) {
        assets[e.at("id").get<std::string>()] = e.at("assets");
      }
    }
    document["statesIndex"] = assets;
  });
  // The facts as their parts give them, and the quote table of their quotes.
  const auto cache = waitTask(ProjectionRepository(store.db).loadOwned());
  const auto facts = cache ? cache->facts() : nullptr;
  document["facts"] = facts ? nlohmann::json::parse(projection::encodeCanonicalFacts(*facts).dump()) : nlohmann::json();
  document["quoteVersions"] =
      facts ? nlohmann::json::parse(projection::quoteVersionsText(facts->quotes)) : nlohmann::json();
  std::vector<std::string> out;
  for (auto member = document.begin(); member != document.end(); ++member) {
    const std::string& key = member.key();
    if (key == "accountStates") {
      for (auto it = member->begin(); it != member->end(); ++it) {
        nlohmann::json state = it.value();
        for (const char* list : {"positions", "closedPositions"}) {
          auto found = state.find(list);
          if (found == state.end()) continue;
          std::sort(found->begin(), found->end(), [](const nlohmann::json& a, const nlohmann::json& b) {
            return a.value("assetId", "") < b.value("assetId", "");
          });
        }
        out.push_back("accountStates/" + it.key() + " " + state.dump());
      }
    } else if (member->is_object()) {
      for (auto it = member->begin(); it != member->end(); ++it) out.push_back(key + "/" + it.key() + " " + it->dump());
    } else if (member->is_array()) {
      for (const auto& element : *member) out.push_back(key + "[] " + element.dump());
    } else {
      out.push_back(key + " " + member->dump());
    }
  }
  // Each account's compact series by year, byte for byte.
  store.run([&out](db::DatabaseSession& s) {
    s.query("SELECT scope, hex(snapshot_json) FROM projection_state_records WHERE scope LIKE '@series:%'", {},
            [&out](const db::SqliteStatement& row) {
              out.push_back("series/" + std::get<std::string>(row.value(0)) + " " + std::get<std::string>(row.value(1)));
            });
  });
  std::sort(out.begin(), out.end());
  return out;
}

// The series a load gives (from the compact stored forms) against the series
// of all valuation rows as read, every field; and that there is one stored
// form per account and year of the rows.
inline void expectStoredSeriesReadAsTheRows(LedgerDatabase& store, const std::string& context) {
  const auto rows = store.run([](db::DatabaseSession& s) {
    return s.select(db::DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC");
  });
  if (rows.empty()) return;
  const auto [accounts, portfolio] = projection::buildStoredSeries(rows);
  const auto cache = waitTask(ProjectionRepository(store.db).load());
  ASSERT_NE(cache, nullptr) << context;
  ASSERT_EQ(cache->accountSeries.size(), accounts.size()) << context;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& [id, series] = accounts.at(i);
    EXPECT_EQ(cache->accountSeries.at(i).first, id) << context;
    EXPECT_EQ(cache->accountSeries.at(i).second.currency, series.currency) << context;
    EXPECT_TRUE(cache->accountSeries.at(i).second.valuations == series.valuations) << context << " " << id;
  }
  EXPECT_TRUE(cache->portfolioSeries.valuations == portfolio.valuations) << context;
  EXPECT_EQ(store.lines("SELECT count(*) FROM projection_state_records WHERE scope LIKE '@series:%'"),
            store.lines("SELECT count(DISTINCT account_id || strftime('%Y', date, 'unixepoch', 'localtime')) "
                        "FROM daily_account_valuation_records"))
      << context;
}

// The account-state lines of the "@cache" document.
inline std::vector<std::string> cacheAccountStates(LedgerDatabase& store) {
  std::vector<std::string> out = cacheDocument(store);
  std::erase_if(out, [](const std::string& line) { return !line.starts_with("accountStates/"); });
  return out;
}

// The lines only one side has, for readable failures.
inline std::string difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> onlyA;
  std::vector<std::string> onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  std::string out;
  for (std::size_t i = 0; i < onlyA.size() && i < 6; ++i) out += "\n  incremental: " + onlyA[i];
  for (std::size_t i = 0; i < onlyB.size() && i < 6; ++i) out += "\n  full:        " + onlyB[i];
  return out;
}

class IncrementalVsFull : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    inc = std::make_unique<LedgerDatabase>(dir_.path(), QStringLiteral("inc"));
    full = std::make_unique<LedgerDatabase>(dir_.path(), QStringLiteral("full"));
  }
  void TearDown() override {
    inc.reset();
    full.reset();
  }

  void both(const std::function<void(LedgerDatabase&)>& edit) {
    edit(*inc);
    edit(*full);
  }

  // Drives "inc" as planned, rebuilds "full" from scratch, compares them and
  // gives the path "inc" took.
  std::string check(KernelDate asOf, const std::string& zone = "Europe/Berlin") {
    const DriverOutcome outcome = drive(*inc, asOf, zone);
    ProjectionRepository repo(full->db);
    waitTask(repo.rebuild());
    const DriverOutcome rebuilt = drive(*full, asOf, zone);
    EXPECT_EQ(rebuilt.path, "full");
    EXPECT_TRUE(inc->lots() == full->lots()) << outcome.timingLine << difference(inc->lots(), full->lots());
    EXPECT_TRUE(inc->disposals() == full->disposals()) << outcome.timingLine << difference(inc->disposals(), full->disposals());
    EXPECT_TRUE(inc->valuations() == full->valuations()) << outcome.timingLine << difference(inc->valuations(), full->valuations());
    EXPECT_TRUE(inc->issues() == full->issues()) << outcome.timingLine << difference(inc->issues(), full->issues());
    const auto snapshots = [](LedgerDatabase& store) {
      return store.lines("SELECT account_id, payload_json FROM projection_snapshot_records");
    };
    EXPECT_TRUE(snapshots(*inc) == snapshots(*full))
        << outcome.timingLine << difference(snapshots(*inc), snapshots(*full));
    // The stored snapshot tails with the day each starts at (their row
    // stamps differ).
    const auto tails = [](LedgerDatabase& store) {
      return store.lines("SELECT scope, snapshot_json, substr(fingerprint, instr(fingerprint, '|')) FROM "
                         "projection_state_records WHERE scope LIKE '@snaptail:%'");
    };
    EXPECT_TRUE(tails(*inc) == tails(*full)) << outcome.timingLine << difference(tails(*inc), tails(*full));
    EXPECT_TRUE(cacheIssues(*inc) == cacheIssues(*full))
        << outcome.timingLine << difference(cacheIssues(*inc), cacheIssues(*full));
    const auto incDocument = cacheDocument(*inc);
    const auto fullDocument = cacheDocument(*full);
    EXPECT_TRUE(incDocument == fullDocument) << outcome.timingLine << difference(incDocument, fullDocument);
    // The result itself (whose states a refold may leave in the store,
    // read when asked for): the same accounts in the same order, the same
    // disposals in the same order.
    if (outcome.result && rebuilt.result) {
      std::vector<std::string> incIds;
      std::vector<std::string> fullIds;
      for (const auto& [id, state] : outcome.result->accountStates()) incIds.push_back(id);
      for (const auto& [id, state] : rebuilt.result->accountStates()) fullIds.push_back(id);
      EXPECT_EQ(incIds, fullIds) << outcome.timingLine;
      EXPECT_TRUE(outcome.result->disposals() == rebuilt.result->disposals()) << outcome.timingLine;
    }
    expectStoredSeriesReadAsTheRows(*inc, outcome.timingLine);
    expectStoredSeriesReadAsTheRows(*full, rebuilt.timingLine);
    EXPECT_TRUE(inc->markers().empty());
    return outcome.path;
  }

  std::unique_ptr<LedgerDatabase> inc;
  std::unique_ptr<LedgerDatabase> full;

 private:
  QTemporaryDir dir_;
};

}  // namespace cindral::tools::testing
