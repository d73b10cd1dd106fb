/*
 * Tests the provider container: values that are built on demand from other values, cached, rebuilt
 * when a watched value changes and released when nobody uses them. A typical test defines
 * providers as local constants, opens a ProviderContainer, follows a provider with listen(),
 * changes a source through notifier() and compares the recorded notifications, build counts and
 * disposals. Asynchronous cases are driven by hand: Deferred resumes its waiters inside resolve(),
 * so the checks can follow directly. On a thread with an event loop releases are deferred, and
 * nextTurn() has to run before they show.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QVariant>

#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/providers/providers.h"

namespace cindral {
namespace providers_test {

// Runs the posted work of this turn: deferred releases happen here.
void nextTurn() {
  // Delivers what is already queued, and the next call lets the event loop handle what is then
  // pending. Both need a running QCoreApplication.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// An exception_ptr can only be looked into by rethrowing it. The pointer must not be null, and an
// exception not derived from std::exception passes through to the caller.
std::string messageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

// Returns a marker text when nothing is thrown, so a comparison with the expected message fails
// readably instead of needing a separate check.
template <class F>
std::string thrownBy(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// A value the test hands over later, resuming whoever awaits it.
template <class T>
class Deferred {
 public:
  // Returns at once if a value or an error is set, and otherwise suspends until resolve(). Several
  // callers may wait at the same time, and each gets its own copy. The awaiter keeps a plain
  // pointer to this object, so the Deferred must outlive whoever is waiting on it.
  QCoro::Task<T> get() {
    Wait wait{this};  // named: GCC 12 destroys a braced co_await operand twice
    co_await wait;
    if (error_) std::rethrow_exception(error_);
    T copy = *value_;  // GCC 12 moves out of `co_return member;`
    co_return copy;
  }
  // Stores the value first, because the waiters run inside wake() and read it there. By the time
  // this returns they have run up to their next suspension or their end.
  void resolve(T value) {
    value_ = std::move(value);
    wake();
  }

 private:
  struct Wait {
    Deferred* d;
    // True skips the suspension, so a get() after resolve() never enters the waiting list.
    bool await_ready() const noexcept { return d->value_.has_value() || d->error_; }
    void await_suspend(std::coroutine_handle<> h) { d->waiting_.push_back(h); }
    void await_resume() const noexcept {}
  };
  void wake() {
    // The list is moved out before the loop, since a resumed coroutine may call get() again and
    // append to waiting_ while the loop is still running over it.
    auto waiting = std::move(waiting_);
    // A moved-from vector is valid, but its contents are not specified.
    waiting_.clear();
    for (auto h : waiting) h.resume();
  }
  std::optional<T> value_;
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiting_;
};

// Collects how a task ended without blocking the test.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::string error;
  // Tells "still waiting" from "ended"; `value` and `error` then say how it ended.
  bool done = false;
};
// The task is taken by value and so lives in the coroutine's own frame, while `out` is a reference
// and must outlive the wait. Tests drop the returned task: a QCoro coroutine starts when it is
// called and runs on without it. An error ends up as text in `out` and is not thrown.
template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>& out) {
  try {
    out.value = co_await task;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.done = true;
}

// Appends the value whenever one is held, also while loading or after an error. "loading 2" is
// therefore a reload that still shows 2, and plain "loading" means that no value has arrived yet.
template <class T>
std::string describe(const AsyncValue<T>& v) {
  std::string s = v.isLoading() ? "loading" : v.hasError() ? "error " + messageOf(v.error()) : "data";
  if (v.hasValue()) s += " " + std::to_string(v.value());
  return s;
}

// The graph: doubled and parity watch source, parityName watches parity, label watches doubled and
// parityName, and tripled watches source on the side.
TEST(ProvidersTest, DerivedChainRecomputesOnlyWhenAWatchedValueChanged) {
  std::map<std::string, int> builds;
  const StateProvider<int> source{"source", [](Ref) { return 1; }};
  const Provider<int> doubled{"doubled", [&](Ref ref) {
                                ++builds["doubled"];
                                return ref.watch(source) * 2;
                              }};
  const Provider<int> parity{"parity", [&](Ref ref) {
                               ++builds["parity"];
                               return ref.watch(source) % 2;
                             }};
  const Provider<std::string> parityName{"parityName", [&](Ref ref) {
                                           ++builds["parityName"];
                                           return std::string(ref.watch(parity) ? "odd" : "even");
                                         }};
  const Provider<std::string> label{"label", [&](Ref ref) {
                                      ++builds["label"];
                                      return std::to_string(ref.watch(doubled)) + " " + ref.watch(parityName);
                                    }};
  const Provider<int> tripled{"tripled", [&](Ref ref) {
                                ++builds["tripled"];
                                return ref.watch(source) * 3;
                              },
                              Lifetime::KeepAlive};
  ProviderContainer c;
  std::vector<std::string> seen;
  // Listening builds the label, but the first value is not reported, so `seen` starts with the
  // first change.
  auto sub = c.listen(label, [&](const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(c.read(label), "2 odd");
  EXPECT_EQ(c.read(tripled), 3);

  c.notifier(source)->setState(2);  // listened: rebuilt before setState returns
  // Both inputs of label changed, doubled to 4 and parityName to "even", yet there is one
  // notification and no half-updated text in between.
  EXPECT_EQ(seen, (std::vector<std::string>{"4 even"}));

  c.notifier(source)->setState(4);  // parity recomputes to the same 0: parityName is left alone
  EXPECT_EQ(seen, (std::vector<std::string>{"4 even", "8 even"}));
  // parity was built for 1, 2 and 4. It gave 1, 0 and 0, so parityName had to be built just twice,
  // while label followed doubled through 2, 4 and 8.
  EXPECT_EQ(builds["parity"], 3);
  EXPECT_EQ(builds["parityName"], 2);
  EXPECT_EQ(builds["label"], 3);

  c.notifier(source)->setState(4);  // equal state: nothing at all
  EXPECT_EQ(builds["doubled"], 3);
  EXPECT_EQ(builds["parity"], 3);
  EXPECT_EQ(seen.size(), 2u);

  // Nobody listens to tripled: it waits for its next read.
  EXPECT_EQ(builds["tripled"], 1);
  // Goes from 3 straight to 12. The value for source 2 was never computed, because nobody asked
  // for it.
  EXPECT_EQ(c.read(tripled), 12);
  EXPECT_EQ(builds["tripled"], 2);
}

TEST(ProvidersTest, ListenCallsBackOnChangesWithPreviousAndOptionallyAtOnce) {
  const StateProvider<int> counter{"counter", [](Ref) { return 0; }};
  ProviderContainer c;
  std::vector<std::pair<std::optional<int>, int>> calls;
  // `previous` is a pointer because there may be no earlier value: it is null in the immediate
  // call. The pointed-to value is copied, as the vector keeps it beyond the callback.
  auto record = [&](const int* previous, const int& next) {
    calls.emplace_back(previous ? std::optional<int>(*previous) : std::nullopt, next);
  };
  // The callback runs inside listen(), before the subscription is returned.
  auto immediate = c.listen(counter, record, {.fireImmediately = true});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<std::optional<int>, int>{std::nullopt, 0}));

  int laterCalls = 0;
  // A listener may also take the new value alone. Without fireImmediately it is not called for the
  // current 0.
  auto later = c.listen(counter, [&](const int&) { ++laterCalls; });
  EXPECT_EQ(laterCalls, 0);

  c.notifier(counter)->setState(1);
  // Equal to the current state, so neither listener hears of it. The update after it makes 2,
  // which is the second call for `later`.
  c.notifier(counter)->setState(1);
  c.notifier(counter)->update([](int v) { return v + 1; });
  EXPECT_EQ(calls, (std::vector<std::pair<std::optional<int>, int>>{{std::nullopt, 0}, {0, 1}, {1, 2}}));
  EXPECT_EQ(laterCalls, 2);

  // Ends this one subscription; the other still receives the 3.
  immediate.close();
  c.notifier(counter)->setState(3);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(laterCalls, 3);
}

struct RecordWithoutEquality {
  int id;
};

TEST(ProvidersTest, OnlyValuesWithEqualityAreCheckedForChange) {
  const StateProvider<std::vector<int>> ids{"ids", [](Ref) { return std::vector<int>{1}; }};
  // std::vector declares operator== whatever its element type and fails to compile only when it is
  // used. The change check therefore has to look at the element type and not just at the vector.
  const StateProvider<std::vector<RecordWithoutEquality>> records{
      "records", [](Ref) { return std::vector<RecordWithoutEquality>{{1}}; }};
  ProviderContainer c;
  int idChanges = 0;
  int recordChanges = 0;
  auto a = c.listen(ids, [&](const std::vector<int>&) { ++idChanges; });
  auto b = c.listen(records, [&](const std::vector<RecordWithoutEquality>&) { ++recordChanges; });
  // The same content, {1}, in a new vector compares equal and is no change.
  c.notifier(ids)->setState({1});
  c.notifier(records)->setState({{1}});  // cannot be compared: counts as a change
  EXPECT_EQ(idChanges, 0);
  EXPECT_EQ(recordChanges, 1);
}

TEST(ProvidersTest, ListenersRegisteredByABuildEndWithIt) {
  const StateProvider<int> online{"online", [](Ref) { return 0; }};
  std::vector<std::string> kicks;
  int keeperBuilds = 0;
  const Provider<int> syncKeeperProvider{"syncKeeperProvider", [&](Ref ref) {
                                           // Captured by value in the listener, so each entry
                                           // names the build that registered it: "2:2" is build 2
                                           // hearing the value 2.
                                           const int build = ++keeperBuilds;
                                           ref.listen(online, [&kicks, build](const int& v) {
                                             kicks.push_back(std::to_string(build) + ":" + std::to_string(v));
                                           });
                                           return build;
                                         },
                                         Lifetime::KeepAlive};
  ProviderContainer c;
  c.read(syncKeeperProvider);
  c.notifier(online)->setState(1);
  c.invalidate(syncKeeperProvider);
  // Needed to start the second build: with no listener, an invalidated provider waits for its next
  // read.
  c.read(syncKeeperProvider);
  c.notifier(online)->setState(2);
  // Had the first build's listener survived, there would also be a "1:2".
  EXPECT_EQ(kicks, (std::vector<std::string>{"1:1", "2:2"}));
}

TEST(ProvidersTest, SyncErrorsAreRethrownOnReadAndReportedToListeners) {
  const StateProvider<int> input{"input", [](Ref) { return -1; }};
  const Provider<int> checked{"checked", [&](Ref ref) {
                                const int v = ref.watch(input);
                                if (v < 0) throw std::invalid_argument("数量不能为负");
                                return v;
                              }};
  // Has no check of its own. watch() rethrows the error of `checked`, so the same message comes
  // out here.
  const Provider<int> derived{"derived", [&](Ref ref) { return ref.watch(checked) + 1; }};
  ProviderContainer c;
  std::vector<std::string> log;
  // With fireImmediately the current state is reported even if it is an error, through onError
  // instead of the value callback.
  auto sub = c.listen(derived, [&](const int& v) { log.push_back(std::to_string(v)); },
                      {.fireImmediately = true, .onError = [&](std::exception_ptr e) { log.push_back(messageOf(e)); }});
  EXPECT_EQ(thrownBy([&] { c.read(checked); }), "数量不能为负");
  EXPECT_EQ(thrownBy([&] { c.read(derived); }), "数量不能为负");

  // An error is not final: 4 passes the check and derived becomes 5. The next call sends -2 and
  // brings the error back.
  c.notifier(input)->setState(4);  // recovers once the input is valid
  c.notifier(input)->setState(-2);
  EXPECT_EQ(log, (std::vector<std::string>{"数量不能为负", "5", "数量不能为负"}));
}

TEST(ProvidersTest, FamilyCachesEachMemberAndReleasesUnusedOnes) {
  std::map<QString, int> builds;
  std::vector<QString> disposed;
  const ProviderFamily<QString, QString> taggedLoggerProvider{
      "taggedLoggerProvider", [&](Ref ref, const QString& tag) {
        ++builds[tag];
        // The tag is captured by value because the callback runs long after the build, and its
        // reference parameter, are gone.
        ref.onDispose([&disposed, tag] { disposed.push_back(tag); });
        return "Cindral." + tag;
      }};
  ProviderContainer c;
  auto startup = c.listen(taggedLoggerProvider("启动"), [](const QString&) {});
  auto network = c.listen(taggedLoggerProvider("网络"), [](const QString&) {});
  EXPECT_EQ(c.read(taggedLoggerProvider("启动")), "Cindral.启动");
  // Another way to write the same key. Keys are compared by content, so this finds the cached
  // member and the count stays at 1.
  EXPECT_EQ(c.read(taggedLoggerProvider(QStringLiteral("启动"))), "Cindral.启动");
  EXPECT_EQ(builds["启动"], 1);

  network.close();
  EXPECT_TRUE(c.contains(taggedLoggerProvider("网络")));  // released at the next turn
  nextTurn();
  EXPECT_FALSE(c.contains(taggedLoggerProvider("网络")));
  EXPECT_TRUE(c.contains(taggedLoggerProvider("启动")));
  EXPECT_EQ(disposed, (std::vector<QString>{"网络"}));

  EXPECT_EQ(c.read(taggedLoggerProvider("网络")), "Cindral.网络");
  // The release dropped the cached value, so this read had to build it again.
  EXPECT_EQ(builds["网络"], 2);

  c.invalidate(taggedLoggerProvider);  // every member; the listened one rebuilds at once
  EXPECT_EQ(builds["启动"], 2);
  // The second entry comes from the rebuild of the listened member. The new value for the other
  // tag was merely read, and its disposal has not happened at this point.
  EXPECT_EQ(disposed, (std::vector<QString>{"网络", "启动"}));
}

// A minimal notifier: build() supplies the first state, and increment() derives each later one
// from the current state.
class Counter : public Notifier<int> {
 public:
  explicit Counter(int start) : start_(start) {}
  void increment() { update([](int v) { return v + 1; }); }

 protected:
  int build() override { return start_; }

 private:
  int start_;
};

TEST(ProvidersTest, EveryKindWorksAsAFamily) {
  // Indexing creates a gate on first use. A std::map leaves its elements in place when others are
  // added, so a coroutine waiting on one page is not disturbed by the next.
  std::map<int, Deferred<int>> pages;
  const FutureProviderFamily<int, int> quotePageProvider{"quotePageProvider", [&](Ref, int page) -> QCoro::Task<int> {
                                                           const int rows = co_await pages[page].get();
                                                           co_return page * 100 + rows;  // `page` is a copy: safe here
                                                         }};
  std::map<QString, StreamController<int>> feeds;
  const StreamProviderFamily<int, QString> feedProvider{"feedProvider",
                                                        [&](Ref, const QString& id) { return feeds[id].stream(); }};
  const NotifierProviderFamily<Counter, int> counterProvider{"counterProvider",
                                                             [](const int& start) { return std::make_shared<Counter>(start); }};
  const ProviderFamily<std::string, std::pair<int, QString>> keyed{
      "keyed", [](Ref, const std::pair<int, QString>& k) { return std::to_string(k.first) + k.second.toStdString(); }};

  // Overrides a single member with a plain value. Reading it gives finished data at once, with no
  // wait on a gate.
  ProviderContainer c{{quotePageProvider(9).overrideWithValue(-1)}};
  auto p0 = c.listen(quotePageProvider(0), [](const AsyncValue<int>&) {});
  auto p1 = c.listen(quotePageProvider(1), [](const AsyncValue<int>&) {});
  // Resolved in the opposite order to the listening, to show that results do not mix: page 1 gives
  // 1 * 100 + 7 = 107 and page 0 gives 3.
  pages[1].resolve(7);
  pages[0].resolve(3);
  EXPECT_EQ(c.read(quotePageProvider(0)).value(), 3);
  EXPECT_EQ(c.read(quotePageProvider(1)).value(), 107);
  EXPECT_EQ(c.read(quotePageProvider(9)).value(), -1);

  auto f = c.listen(feedProvider("a"), [](const AsyncValue<int>&) {});
  feeds["a"].add(5);
  feeds["b"].add(6);  // nobody follows b
  EXPECT_EQ(c.read(feedProvider("a")).value(), 5);

  auto counters = c.listen(counterProvider(10), [](const int&) {});
  // Changes the member for 10 alone; the one for 20 still starts at its own 20 below.
  c.notifier(counterProvider(10))->increment();
  EXPECT_EQ(c.read(counterProvider(10)), 11);
  EXPECT_EQ(c.read(counterProvider(20)), 20);

  EXPECT_EQ(c.read(keyed({1, "x"})), "1x");
  // The key is part of a member's name, which is what makes messages such as the cycle report
  // readable.
  EXPECT_EQ(keyed({1, "x"}).providerName(), "keyed(1, x)");
}

TEST(ProvidersTest, UnusedProvidersAreReleasedAtTheNextTurnDependantsFirst) {
  std::vector<std::string> log;
  const Provider<int> base{"base", [&](Ref ref) {
                             log.push_back("build base");
                             // Two callbacks on one build, to show that they run in the order in
                             // which they were registered.
                             ref.onDispose([&] { log.push_back("base 1"); });
                             ref.onDispose([&] { log.push_back("base 2"); });
                             return 1;
                           }};
  const Provider<int> derived{"derived", [&](Ref ref) {
                                ref.onDispose([&] { log.push_back("derived"); });
                                return ref.watch(base) + 1;
                              }};
  ProviderContainer c;
  auto first = c.listen(derived, [](const int&) {});
  // Leaves derived unused, but only until the next line, which comes before the turn ends.
  first.close();
  auto second = c.listen(derived, [](const int&) {});  // a swap within one turn keeps the state
  nextTurn();
  EXPECT_EQ(log, (std::vector<std::string>{"build base"}));

  second.close();
  EXPECT_TRUE(c.contains(base));
  nextTurn();
  // derived goes first because it watches base, so its callback runs while base still exists.
  EXPECT_EQ(log, (std::vector<std::string>{"build base", "derived", "base 1", "base 2"}));
  EXPECT_FALSE(c.contains(derived));
  EXPECT_FALSE(c.contains(base));

  // A read that nobody follows up is released the same way.
  EXPECT_EQ(c.read(derived), 2);
  EXPECT_TRUE(c.contains(derived));
  nextTurn();
  EXPECT_FALSE(c.contains(derived));
}

TEST(ProvidersTest, KeepAliveByDefinitionOrByLink) {
  int linkedBuilds = 0;
  // Kept outside the provider so that it can be closed at the end, when its build is long gone.
  KeepAliveLink link;
  const Provider<int> kept{"kept", [](Ref) { return 1; }, Lifetime::KeepAlive};
  const Provider<int> linked{"linked", [&](Ref ref) {
                               ++linkedBuilds;
                               // Only the first build takes a link, which lets the later builds
                               // show what happens without one.
                               if (linkedBuilds == 1) link = ref.keepAlive();  // e.g. only after a success
                               return 2;
                             }};
  ProviderContainer c;
  c.read(kept);
  c.read(linked);
  nextTurn();
  EXPECT_TRUE(c.contains(kept));
  EXPECT_TRUE(c.contains(linked));

  // A rebuild drops the links of the build before it.
  c.invalidate(linked);
  c.read(linked);
  nextTurn();
  // The second build took no link and nobody listens, so it goes at the next turn although the
  // first build had been kept.
  EXPECT_FALSE(c.contains(linked));

  c.read(linked);
  nextTurn();
  EXPECT_FALSE(c.contains(linked));  // the third build took no link
  EXPECT_TRUE(c.contains(kept));

  link.close();  // a stale link is harmless
}

TEST(ProvidersTest, StartUpOverridesReplaceProvidersAndMissingOnesNameThemselves) {
  struct Prefs {
    QString name;
  };
  // Declares a provider without a usable default: reading it throws an error that carries its
  // name, until a container supplies a value.
  const Provider<std::shared_ptr<const Prefs>> preferencesServiceProvider{"preferencesServiceProvider", mustOverride(),
                                                                          Lifetime::KeepAlive};
  const Provider<QString> greeting{"greeting", [&](Ref ref) { return "hi " + ref.watch(preferencesServiceProvider)->name; }};
  {
    ProviderContainer bare;
    EXPECT_EQ(thrownBy([&] { bare.read(preferencesServiceProvider); }),
              "preferencesServiceProvider must be overridden during bootstrap.");
    // watch() passes the error on with its type, so a dependant fails with MissingOverrideError as
    // well.
    EXPECT_THROW(bare.read(greeting), MissingOverrideError);
  }
  ProviderContainer root{{preferencesServiceProvider.overrideWithValue(std::make_shared<const Prefs>(Prefs{"root"}))}};
  EXPECT_EQ(root.read(greeting), "hi root");

  // A child sees its own overrides; what it does not override comes from the parent.
  ProviderContainer child{root, {preferencesServiceProvider.overrideWithValue(std::make_shared<const Prefs>(Prefs{"child"}))}};
  EXPECT_EQ(child.read(preferencesServiceProvider)->name, "child");
  // greeting is not overridden in the child, so the parent's instance is used, and that one was
  // built from the parent's preferences.
  EXPECT_EQ(child.read(greeting), "hi root");
  EXPECT_EQ(root.read(preferencesServiceProvider)->name, "root");

  // Family-wide and member overrides: the member wins, later entries win.
  const ProviderFamily<int, int> square{"square", [](Ref, const int& n) { return n * n; }};
  // 2 falls to the family-wide rule and gives -2. 3 gives 100 although its entry stands before the
  // family's. 4 is listed twice, and the later 8 replaces the 7.
  ProviderContainer scoped{{square(3).overrideWithValue(100), square.overrideWith([](Ref, const int& n) { return -n; }),
                            square(4).overrideWithValue(7), square(4).overrideWithValue(8)}};
  const std::vector<std::pair<int, int>> cases{{2, -2}, {3, 100}, {4, 8}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(scoped.read(square(n)), expected) << n;
  // The overrides belong to `scoped`; elsewhere the original rule still gives 3 * 3.
  EXPECT_EQ(root.read(square(3)), 9);
}

TEST(ProvidersTest, FutureProviderGoesFromLoadingToDataOrError) {
  Deferred<int> gate;
  const FutureProvider<int> answer{"answer", [&](Ref) { return gate.get(); }};
  // The unreachable co_return makes the lambda a coroutine. The exception therefore travels in the
  // task and becomes the provider's error, instead of leaving the call directly.
  const FutureProvider broken{"broken", [](Ref) -> QCoro::Task<int> {
                                throw std::runtime_error("行情服务不可用");
                                co_return 0;
                              }};
  ProviderContainer c;
  std::vector<std::string> seen;
  auto sub = c.listen(answer, [&](const AsyncValue<int>& v) { seen.push_back(describe(v)); });
  EXPECT_EQ(describe(c.read(answer)), "loading");
  Outcome<int> waited;
  // The waiting coroutine starts here and suspends, since the gate is still closed.
  capture(c.future(answer), waited);
  EXPECT_FALSE(waited.done);

  gate.resolve(42);
  EXPECT_TRUE(waited.done);
  EXPECT_EQ(waited.value, 42);
  // The initial loading state is missing from the list because listen() reports changes only.
  EXPECT_EQ(seen, (std::vector<std::string>{"data 42"}));

  // A Task<void> has no value to hold, so its result is represented by a Completed.
  const FutureProvider taxonomyBootstrapProvider{"taxonomyBootstrapProvider", [](Ref) -> QCoro::Task<void> { co_return; }};
  Outcome<Completed> bootstrapped;
  capture(c.future(taxonomyBootstrapProvider), bootstrapped);
  EXPECT_TRUE(bootstrapped.value.has_value());

  EXPECT_EQ(describe(c.read(broken)), "error 行情服务不可用");
  Outcome<int> failed;
  // Waiting on a provider that has already failed ends at once with the same error.
  capture(c.future(broken), failed);
  EXPECT_TRUE(failed.done);
  EXPECT_EQ(failed.error, "行情服务不可用");
}

TEST(ProvidersTest, RebuildWhileATaskRunsDropsTheStaleResult) {
  // One gate for each build, so the test decides when, and in which order, the builds finish.
  Deferred<int> gates[3];
  int builds = 0;
  // Copies of the handles, kept beyond their builds to check what an outdated one still allows.
  std::vector<Ref> refs;
  const FutureProvider<int> slow{"slow", [&](Ref ref) {
                                   refs.push_back(ref);
                                   return gates[builds++].get();
                                 }};
  ProviderContainer c;
  std::vector<std::string> seen;
  auto sub = c.listen(slow, [&](const AsyncValue<int>& v) { seen.push_back(describe(v)); });
  Outcome<int> waited;
  // This single wait spans the rebuild: it starts during build 1 and is answered with build 2's
  // result.
  capture(c.future(slow), waited);

  c.invalidate(slow);  // listened: the second build starts at once
  EXPECT_EQ(builds, 2);
  EXPECT_FALSE(refs[0].mounted());  // what a long computation checks after each wait
  EXPECT_TRUE(refs[1].mounted());
  // An outdated handle refuses to watch, so an old build cannot add dependencies to the new one.
  EXPECT_THROW(refs[0].watch(slow), ProviderException);
  // The first build finishes late. Its 1 is dropped: the state stays loading, and the waiter is
  // not woken.
  gates[0].resolve(1);
  EXPECT_EQ(describe(c.read(slow)), "loading");
  EXPECT_FALSE(waited.done);

  gates[1].resolve(2);
  EXPECT_EQ(waited.value, 2);

  // Reloading keeps the last value until the new one arrives.
  c.invalidate(slow);
  EXPECT_EQ(describe(c.read(slow)), "loading 2");
  gates[2].resolve(3);
  EXPECT_EQ(seen, (std::vector<std::string>{"data 2", "loading 2", "data 3"}));
}

TEST(ProvidersTest, AsyncNotifierStateSetByAMethodWinsOverAPendingBuild) {
  Deferred<QString> restore;
  bool loadingInBuild = false;
  class SessionController : public AsyncNotifier<QString> {
   public:
    SessionController(Deferred<QString>* restore, bool* loadingInBuild) : restore_(restore), loadingInBuild_(loadingInBuild) {}
    void signIn(const QString& user) { setState(AsyncValue<QString>::data(user)); }

   protected:
    // Records that the state already reads as loading while build() runs, then hands back the
    // gate's task as the build result.
    QCoro::Task<QString> build() override {
      *loadingInBuild_ = state().isLoading();
      return restore_->get();
    }

   private:
    Deferred<QString>* restore_;
    bool* loadingInBuild_;
  };
  const AsyncNotifierProvider<SessionController> sessionControllerProvider{
      "sessionControllerProvider", [&] { return std::make_shared<SessionController>(&restore, &loadingInBuild); }};
  ProviderContainer c;
  std::vector<QString> users;
  auto sub = c.listen(sessionControllerProvider, [&](const AsyncValue<QString>& v) {
    // Loading steps are skipped, so the list shows just the names that became visible.
    if (v.hasValue()) users.push_back(v.value());
  });
  EXPECT_TRUE(c.read(sessionControllerProvider).isLoading());
  EXPECT_TRUE(loadingInBuild);
  c.notifier(sessionControllerProvider)->signIn("alice");
  // The build's own result arrives after the sign-in and must not replace it, so "restored" never
  // reaches the listener.
  restore.resolve("restored");
  EXPECT_EQ(users, (std::vector<QString>{"alice"}));
  EXPECT_EQ(c.read(sessionControllerProvider).value(), "alice");
}

TEST(ProvidersTest, StreamProviderFollowsItsStreamAndCancelsWhenReleased) {
  StreamController<int> prices;
  const StreamProvider<int> price{"price", [&](Ref) { return prices.stream(); }};
  ProviderContainer c;
  std::vector<std::string> seen;
  auto sub = c.listen(price, [&](const AsyncValue<int>& v) { seen.push_back(describe(v)); });
  EXPECT_EQ(describe(c.read(price)), "loading");
  Outcome<int> first;
  // Waits for the first value of the stream. It ends with 10 and is not affected by what comes
  // later.
  capture(c.future(price), first);

  prices.add(10);
  // An error does not end the stream or erase the last value: the state reads "error" with the 10
  // still attached, and 11 follows normally.
  prices.addError(std::make_exception_ptr(std::runtime_error("断线")));
  prices.add(11);
  prices.add(11);  // equal: no notification
  EXPECT_EQ(first.value, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"data 10", "error 断线 10", "data 11"}));

  sub.close();
  nextTurn();
  // Releasing the provider also gives up its stream subscription; otherwise the source would go on
  // feeding a provider that no longer exists.
  EXPECT_FALSE(prices.hasListener());
}

TEST(ProvidersTest, AsyncProviderAwaitingAStreamRebuildsOnEachEvent) {
  StreamController<int> quotes;
  const StreamProvider<int> fxQuotesProvider{"fxQuotesProvider", [&](Ref) { return quotes.stream(); }};
  int builds = 0;
  const FutureProvider fxServiceProvider{"fxServiceProvider", [&](Ref ref) -> QCoro::Task<std::string> {
                                           ++builds;
                                           // Registers the dependency and waits for the first
                                           // value. Later events make the whole provider build
                                           // again.
                                           const int q = co_await ref.watchFuture(fxQuotesProvider);
                                           co_return "quotes=" + std::to_string(q);
                                         }};
  ProviderContainer c;
  std::vector<std::string> seen;
  auto sub = c.listen(fxServiceProvider, [&](const AsyncValue<std::string>& v) {
    seen.push_back(v.isLoading() ? "loading" : v.value());
  });
  quotes.add(5);
  quotes.add(6);  // the rebuild finds the value ready: no loading step in between
  EXPECT_EQ(seen, (std::vector<std::string>{"quotes=5", "quotes=6"}));
  // The event 5 only completes the wait of the first build. The event 6 causes the second one,
  // hence two builds for two events.
  EXPECT_EQ(builds, 2);
}

TEST(ProvidersTest, CyclesAreReportedWithTheirChain) {
  // `a` has to mention `b` before `b` exists, so it goes through a pointer. That works because the
  // lambdas run at the first read, when the pointer has been set.
  const Provider<int>* bPtr = nullptr;
  const Provider<int> a{"a", [&](Ref ref) { return ref.watch(*bPtr) + 1; }};
  const Provider<int> b{"b", [&](Ref ref) { return ref.watch(a) + 1; }};
  bPtr = &b;
  // The family refers to itself: 2 leads to 1, 1 to 0, and 0 back to 2. A cycle is counted by
  // member, not by family, which is why three names appear in the report.
  const ProviderFamily<int, int> chain{"chain", [&](Ref ref, const int& n) { return ref.watch(chain(n == 0 ? 2 : n - 1)); }};
  Deferred<int> gate;
  const Provider<int>* userPtr = nullptr;
  const FutureProvider<int> late{"late", [&](Ref ref) -> QCoro::Task<int> {
                                   co_await gate.get();
                                   co_return ref.watch(*userPtr);  // closes a loop after the first suspension
                                 }};
  const Provider<int> user{"user", [&](Ref ref) { return ref.watch(late).hasValue() ? 1 : 0; }};
  userPtr = &user;

  ProviderContainer c;
  // The chain starts with the provider that was read and ends with the one met for the second
  // time.
  EXPECT_EQ(thrownBy([&] { c.read(a); }), "Provider cycle detected: a -> b -> a");
  EXPECT_THROW(c.read(b), ProviderCycleError);
  EXPECT_EQ(thrownBy([&] { c.read(chain(2)); }), "Provider cycle detected: chain(2) -> chain(1) -> chain(0) -> chain(2)");

  // Builds user while late is still loading, so user already watches late when late asks for user.
  auto sub = c.listen(user, [](const int&) {});
  gate.resolve(0);
  // The loop closes inside a running task, where no reader is there to catch it, so the report
  // becomes late's error state.
  EXPECT_EQ(describe(c.read(late)), "error Provider cycle detected: late -> user -> late");
}

// The database swap: a holder notifier owns the current object; everything
// derived from it follows a replacement and lets the old one go.
struct FakeDatabase {
  explicit FakeDatabase(QString n) : name(std::move(n)) {}
  QString name;
  StreamController<int> changes;
};

class DatabaseState : public Notifier<std::shared_ptr<FakeDatabase>> {
 public:
  // The null default stands for "nobody supplied a database", and build() turns it into an error.
  explicit DatabaseState(std::shared_ptr<FakeDatabase> database = nullptr) : initial_(std::move(database)) {}
  using Notifier::setState;

 protected:
  std::shared_ptr<FakeDatabase> build() override {
    if (!initial_) throw MissingOverrideError("databaseStateProvider must be overridden during bootstrap.");
    // Handing the pointer over leaves this object without a share of its own, which would keep the
    // old database alive after a swap. It also means that a second build() on the same object
    // would find nothing and throw.
    return std::exchange(initial_, nullptr);  // the state holds it from now on
  }

 private:
  std::shared_ptr<FakeDatabase> initial_;
};

// Owns a share of its database, so the old database can go only once the repository built on it
// has gone too.
struct Repository {
  std::shared_ptr<FakeDatabase> database;
};

TEST(ProvidersTest, ReplacingTheDatabaseRebuildsDependantsAndReleasesTheOldOne) {
  // Without a factory the notifier is default-constructed, which is the case that throws in the
  // `bare` container.
  const NotifierProvider<DatabaseState> databaseStateProvider{"databaseStateProvider", Lifetime::KeepAlive};
  const Provider<std::shared_ptr<FakeDatabase>> appDatabaseProvider{
      "appDatabaseProvider", [&](Ref ref) { return ref.watch(databaseStateProvider); }, Lifetime::KeepAlive};
  int repositoryBuilds = 0;
  const Provider<std::shared_ptr<Repository>> repositoryProvider{"repositoryProvider", [&](Ref ref) {
                                                                   ++repositoryBuilds;
                                                                   return std::make_shared<Repository>(
                                                                       Repository{ref.watch(appDatabaseProvider)});
                                                                 }};
  const StreamProvider<int> countProvider{
      "countProvider", [&](Ref ref) { return ref.watch(repositoryProvider)->database->changes.stream(); }};
  {
    ProviderContainer bare;
    EXPECT_EQ(thrownBy([&] { bare.read(appDatabaseProvider); }),
              "databaseStateProvider must be overridden during bootstrap.");
  }

  auto first = std::make_shared<FakeDatabase>("first");
  // Observes the release without delaying it. `first` itself is moved into the override's factory
  // below, and from there into the notifier.
  std::weak_ptr<FakeDatabase> firstWeak = first;
  // The factory hands its database over, so the override does not pin it.
  ProviderContainer c{{databaseStateProvider.overrideWith(
      [database = std::move(first)]() mutable { return std::make_shared<DatabaseState>(std::move(database)); })}};
  std::vector<std::string> counts;
  auto page = c.listen(countProvider, [&](const AsyncValue<int>& v) { counts.push_back(describe(v)); });
  // The test has no strong pointer left, so it borrows one for the length of this statement.
  firstWeak.lock()->changes.add(1);

  auto second = std::make_shared<FakeDatabase>("second");
  // Rebuilds the whole chain before returning: appDatabaseProvider, the repository and the stream
  // subscription of the count, which somebody listens to.
  c.notifier(databaseStateProvider)->setState(second);
  EXPECT_EQ(repositoryBuilds, 2);
  EXPECT_EQ(c.read(repositoryProvider)->database, second);
  // Gone without a turn of the event loop. Anything still holding the old database, such as the
  // state, a cached value or a subscription, would make this fail.
  EXPECT_TRUE(firstWeak.expired());

  second->changes.add(7);
  // "loading 1" is the switch to the new stream: the old count stays visible until the second
  // database reports its 7.
  EXPECT_EQ(counts, (std::vector<std::string>{"data 1", "loading 1", "data 7"}));
}

// Shows how a QObject for the user interface follows a provider: it copies the value into a
// property and signals the change. A Q_OBJECT class defined in a .cpp file needs the .moc include
// at the end.
class LabelViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)

 public:
  LabelViewModel(ProviderContainer& container, const Provider<QString>& label) {
    // fireImmediately fills the text during construction. That first signal reaches nobody, since
    // no slot can be connected yet.
    subscription_ = container.listen(
        label,
        [this](const QString& text) {
          // Set before the signal, so a slot that reads the property sees the new text.
          text_ = text;
          emit textChanged();
        },
        {.fireImmediately = true});
  }
  QString text() const { return text_; }

 signals:
  void textChanged();

 private:
  QString text_;
  // Members are destroyed in reverse order, so as the last one this ends before text_ does. The
  // callback captures `this` and must not outlive the object.
  ProviderSubscription subscription_;
};

TEST(ProvidersTest, ViewModelFollowsAProviderThroughItsSubscription) {
  int released = 0;
  const StateProvider<int> counter{"counter", [](Ref) { return 0; }};
  const Provider<QString> label{"label", [&](Ref ref) {
                                  ref.onDispose([&] { ++released; });
                                  return QString::number(ref.watch(counter));
                                }};
  ProviderContainer c;
  auto vm = std::make_unique<LabelViewModel>(c, label);
  int notified = 0;
  QObject::connect(vm.get(), &LabelViewModel::textChanged, [&] { ++notified; });
  EXPECT_EQ(vm->property("text").toString(), "0");

  c.notifier(counter)->setState(5);
  EXPECT_EQ(vm->property("text").toString(), "5");
  // One for the 5; the signal sent by the constructor came before the connection was made.
  EXPECT_EQ(notified, 1);

  vm.reset();
  nextTurn();
  EXPECT_EQ(released, 2);  // the rebuild for 5, then the release
  // Only label was watching the counter, so it is released together with it.
  EXPECT_FALSE(c.contains(counter));

  ProviderSubscription outlived;
  {
    ProviderContainer shortLived;
    // Moved out to a variable that lives longer than the container, to check the reverse order of
    // destruction.
    outlived = shortLived.listen(label, [](const QString&) {});
    EXPECT_TRUE(outlived.active());
  }
  EXPECT_FALSE(outlived.active());
  // Closing after the container's end has nothing left to do and must not reach into it.
  outlived.close();
}

TEST(ProvidersTest, ContainerTeardownFailsPendingWaits) {
  Deferred<int> never;
  const FutureProvider<int> pending{"pending", [&](Ref) { return never.get(); }};
  Outcome<int> waited;
  {
    ProviderContainer c;
    // The gate never opens in this block, so only the end of the container can finish this wait.
    capture(c.future(pending), waited);
    EXPECT_FALSE(waited.done);
  }
  EXPECT_TRUE(waited.done);
  // The waiter gets an error naming the provider. Without it the waiting coroutine would stay
  // suspended for good.
  EXPECT_EQ(waited.error, "pending was disposed while a value was awaited");
  never.resolve(1);  // the orphaned build finds nothing to report to
}

TEST(ProvidersTest, WithoutAnEventLoopUnusedProvidersGoWhenTheOperationEnds) {
  std::vector<std::string> log;
  std::thread worker([&] {  // a plain thread has no Qt event dispatcher
    int disposed = 0;
    const Provider<int> p{"p", [&](Ref ref) {
                            ref.onDispose([&] { ++disposed; });
                            return 1;
                          }};
    ProviderContainer c;
    auto sub = c.listen(p, [](const int&) {});
    sub.close();
    // With no later turn to wait for, the release has already happened when close() returns.
    log.push_back("after close " + std::to_string(disposed) + " " + (c.contains(p) ? "kept" : "gone"));
    // Builds the provider again, hands out its value and releases it when the read ends, which
    // makes the second disposal.
    EXPECT_EQ(c.read(p), 1);
    log.push_back("after read " + std::to_string(disposed));
  });
  // The log is examined only after the thread has ended, so it needs no lock.
  worker.join();
  EXPECT_EQ(log, (std::vector<std::string>{"after close 1 gone", "after read 2"}));
}

}  // namespace providers_test
}  // namespace cindral

#include "providers_test.moc"
