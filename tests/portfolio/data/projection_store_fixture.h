#pragma once
// The projection store's tests over one ledger database file: the
// repository over it, the context a table family's store is made over, and
// a small run of two accounts to write.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/kernel/projection_fixtures.h"
#include "portfolio/data/projection_repository.h"
#include "store_fixture.h"

namespace cindral::projection::testing {

using kernel::testing::LedgerBuilder;

class ProjectionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    store = std::make_unique<LedgerDatabase>(dir_.path());
    repo = std::make_unique<ProjectionRepository>(store->db);
    context = std::make_shared<ProjectionStoreContext>(ProjectionStoreContext{store->db, {}});
  }
  void TearDown() override {
    context.reset();
    repo.reset();
    store.reset();
  }

  // Accounts A (from 3 March) and B (from 1 March), as of 5 March: 3 and 5
  // daily valuations. A buys 10 X in three lots and sells 15.
  kernel::SharedKernelResult twoAccounts(KernelDate asOf = day(2024, 3, 5)) {
    LedgerBuilder b(asOf);
    b.account("A");
    b.account("B");
    b.asset("X");
    b.add("depA", "A", "deposit", day(2024, 3, 3), std::nullopt, {.amount = "1000"});
    b.add("b1", "A", "buy", day(2024, 3, 3), "X", {.quantity = "10", .price = "10", .amount = "100"});
    b.add("b2", "A", "buy", day(2024, 3, 4), "X", {.quantity = "10", .price = "14", .amount = "140"});
    b.add("split", "A", "split", day(2024, 3, 4), "X").splitRatio = kernel::testing::D("2");
    b.add("b3", "A", "buy", day(2024, 3, 4), "X", {.quantity = "10", .price = "6", .amount = "60"});
    b.add("s1", "A", "sell", day(2024, 3, 5), "X", {.quantity = "15", .price = "8.2469135802", .amount = "123.7037037"});
    b.add("depB", "B", "deposit", day(2024, 3, 1), std::nullopt, {.amount = "50"});
    b.add("over", "B", "sell", day(2024, 3, 2), "X", {.quantity = "1", .price = "5", .amount = "5"});
    ensureRows();
    // The builder's times are wall times at offset 0; rows give the kernel
    // the machine's local times. Date-only activities keep their day; the
    // creation times keep their order within it.
    for (auto& a : b.in.activities) {
      a.createdAt = KernelTime::localWall(a.activityDate.date(), a.activityDate.microsOfDay());
      a.activityDate = KernelTime::localWall(a.activityDate.date());
      a.timestamp = a.activityDate;
    }
    return kernel::PortfolioKernel::compute(b.in, true, {}, {}, {}, {});
  }
  void ensureRows() {
    if (store->count("account_records") > 0) return;
    store->account("A");
    store->account("B");
    store->asset("X");
  }
  void persistFull(const kernel::SharedKernelResult& r, const std::string& asOfKey = "2024-03-05") {
    PersistOptions o;
    o.keyframes = std::make_shared<const kernel::OrderedIdMap<kernel::Keyframes>>(r->keyframes());
    o.zoneId = "Europe/Berlin";
    waitTask(repo->persist(asOfKey, "USD", std::nullopt, "clean", 7, r, o));
  }

  std::unique_ptr<LedgerDatabase> store;
  std::unique_ptr<ProjectionRepository> repo;
  // What a table family's store is made over, on the same database.
  std::shared_ptr<ProjectionStoreContext> context;

 private:
  QTemporaryDir dir_;
};

}  // namespace cindral::projection::testing
