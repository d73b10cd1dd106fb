// The sync operation lock: first in, first out, one action at a time, a
// failure passed to its own caller only.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sync_domain/sync_operation_lock.h"
#include "core/providers/completer.h"
#include "support/pump_events.h"

namespace cindral::sync {
namespace {

using Gate = compute::Completer<int>;
using Log = std::vector<std::string>;

// An action that logs its start, waits for its gate and logs its end (or
// fails when the gate fails). Plain coroutine functions with parameters
// only: GCC 12 mishandles captures that live across a co_await.
QCoro::Task<int> gated(Log* log, std::string name, Gate gate) {
  log->push_back(name + " start");
  const int value = co_await gate.future();
  log->push_back(name + " end");
  co_return value;
}

std::function<QCoro::Task<int>()> action(Log* log, std::string name, Gate gate) {
  return [log, name, gate] { return gated(log, name, gate); };
}

// Awaits a lock task and writes what its caller saw.
QCoro::Task<void> caller(Log* log, std::string name, QCoro::Task<int> task) {
  try {
    const int v = co_await std::move(task);
    log->push_back(name + " got " + std::to_string(v));
  } catch (const std::exception& e) {
    log->push_back(name + " failed " + e.what());
  }
}

using cindral::testing::pumpEvents;

TEST(SyncOperationLockTest, AnActionOnAnIdleLockStartsAtOnce) {
  SyncOperationLock lock;
  Log log;
  Gate gate;
  auto running = caller(&log, "a", lock.synchronized<int>(action(&log, "a", gate)));
  EXPECT_EQ(log, (Log{"a start"}));
  gate.complete(1);
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"a start", "a end", "a got 1"}));
}

TEST(SyncOperationLockTest, TheSecondWaitsForTheFirstEvenWhenItFails) {
  SyncOperationLock lock;
  Log log;
  Gate first;
  Gate second;
  auto a = caller(&log, "a", lock.synchronized<int>(action(&log, "a", first)));
  auto b = caller(&log, "b", lock.synchronized<int>(action(&log, "b", second)));
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"a start"}));
  first.fail(std::make_exception_ptr(std::runtime_error("boom")));
  pumpEvents(5, 0);
  second.complete(2);
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"a start", "b start", "a failed boom", "b end", "b got 2"}));
}

TEST(SyncOperationLockTest, ActionsRequestedWhileOneRunsStartInRequestOrder) {
  SyncOperationLock lock;
  Log log;
  Gate running;
  std::vector<Gate> gates(3);
  auto first = caller(&log, "r", lock.synchronized<int>(action(&log, "r", running)));
  std::vector<QCoro::Task<void>> waiting;
  const std::vector<std::string> names{"x", "y", "z"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    waiting.push_back(caller(&log, names[i], lock.synchronized<int>(action(&log, names[i], gates[i]))));
  }
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"r start"}));
  running.complete(0);
  // Released in the opposite order: each still waits for its predecessor.
  gates[2].complete(3);
  gates[1].complete(2);
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"r start", "r end", "x start", "r got 0"}));
  gates[0].complete(1);
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"r start", "r end", "x start", "r got 0", "x end", "y start", "y end", "z start", "z end",
                      "z got 3", "y got 2", "x got 1"}));
}

QCoro::Task<void> voidAction(Log* log) {
  log->push_back("void ran");
  co_return;
}

TEST(SyncOperationLockTest, VoidActionsTakeTheirTurnToo) {
  SyncOperationLock lock;
  Log log;
  Gate gate;
  auto a = caller(&log, "a", lock.synchronized<int>(action(&log, "a", gate)));
  auto b = lock.synchronized<void>([&log] { return voidAction(&log); });
  EXPECT_EQ(log, (Log{"a start"}));
  gate.complete(1);
  pumpEvents(5, 0);
  EXPECT_EQ(log, (Log{"a start", "a end", "void ran", "a got 1"}));
}

}  // namespace
}  // namespace cindral::sync
