// What every screen pays: reading a cached provider, a change rippling
// through a chain of derived providers to a listener, and family lookups.
#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

#include "core/providers/providers.h"

namespace cindral {
namespace {

// Root of the derived chain below. It starts at 0, so level10 first reads 10, and setting it to n
// makes level10 n + 10.
const StateProvider<int> sourceProvider{"sourceProvider", [](Ref) { return 0; }};

// Ten derived levels, each one adding one.
const Provider<int> level1{"level1", [](Ref ref) { return ref.watch(sourceProvider) + 1; }};
const Provider<int> level2{"level2", [](Ref ref) { return ref.watch(level1) + 1; }};
const Provider<int> level3{"level3", [](Ref ref) { return ref.watch(level2) + 1; }};
const Provider<int> level4{"level4", [](Ref ref) { return ref.watch(level3) + 1; }};
const Provider<int> level5{"level5", [](Ref ref) { return ref.watch(level4) + 1; }};
const Provider<int> level6{"level6", [](Ref ref) { return ref.watch(level5) + 1; }};
const Provider<int> level7{"level7", [](Ref ref) { return ref.watch(level6) + 1; }};
const Provider<int> level8{"level8", [](Ref ref) { return ref.watch(level7) + 1; }};
const Provider<int> level9{"level9", [](Ref ref) { return ref.watch(level8) + 1; }};
const Provider<int> level10{"level10", [](Ref ref) { return ref.watch(level9) + 1; }};

// KeepAlive matters because the family benchmark reads members without ever listening to them.
const ProviderFamily<int, QString> lengthProvider{"lengthProvider", [](Ref, const QString& s) { return int(s.size()); },
                                                  Lifetime::KeepAlive};

void BM_ReadCached(benchmark::State& state) {
  ProviderContainer c;
  // The subscription is held until the function returns, so level10 has a listener during every
  // timed read.
  auto sub = c.listen(level10, [](const int&) {});
  for (auto _ : state) benchmark::DoNotOptimize(c.read(level10));
}
BENCHMARK(BM_ReadCached);

void BM_ChangeThroughTenLevelsToAListener(benchmark::State& state) {
  ProviderContainer c;
  int seen = 0;
  // The callback writes to seen by reference; seen is declared before sub and therefore outlives
  // it.
  auto sub = c.listen(level10, [&](const int& v) { seen = v; });
  auto source = c.notifier(sourceProvider);
  int i = 0;
  // Pre-increment makes each state differ from the one before, starting with 1 against the initial
  // 0, so every iteration carries a real change down to level10.
  for (auto _ : state) source->setState(++i);
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_ChangeThroughTenLevelsToAListener);

void BM_FamilyMemberRead(benchmark::State& state) {
  ProviderContainer c;
  std::vector<QString> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back(QString::number(i));
  // Reading each key once before timing leaves only repeat lookups in the loop, including the cost
  // of making the member with lengthProvider(k).
  for (const auto& k : keys) c.read(lengthProvider(k));
  std::size_t i = 0;
  // The index wraps at 1000 keys, so iteration 1001 returns to "0".
  for (auto _ : state) benchmark::DoNotOptimize(c.read(lengthProvider(keys[i++ % keys.size()])));
}
BENCHMARK(BM_FamilyMemberRead);

}  // namespace
}  // namespace cindral

BENCHMARK_MAIN();
