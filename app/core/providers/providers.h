#pragma once
// Providers: every service and piece of shared state is a provider, a global
// constant named after what it gives. A ProviderContainer builds each on first
// use, records what it watches, rebuilds dependants when a watched value
// changes and releases what nothing uses any more.
//
//   inline const Provider<std::shared_ptr<PreferencesService>> preferencesServiceProvider{
//       "preferencesServiceProvider", mustOverride(), Lifetime::KeepAlive};  // "... must be overridden during bootstrap."
//   inline const Provider accountRepositoryProvider{"accountRepositoryProvider",  // derived: rebuilt on a database swap
//       [](Ref ref) { return std::make_shared<AccountRepository>(ref.watch(appDatabaseProvider)); }};
//   inline const ProviderFamily<AppLogger, QString> taggedLoggerProvider{"taggedLoggerProvider",
//       [](Ref ref, const QString& tag) { return ref.watch(appLoggerProvider).child(tag); }};
//   class DatabaseState : public Notifier<std::shared_ptr<AppDatabase>> {  // state(), setState()
//     std::shared_ptr<AppDatabase> build() override;  public: using Notifier::setState; };
//   inline const NotifierProvider<DatabaseState> databaseStateProvider{"databaseStateProvider", Lifetime::KeepAlive};
//   inline const FutureProvider fxServiceProvider{"fxServiceProvider",  // AsyncValue<FxService>
//       [](Ref ref) -> QCoro::Task<FxService> { co_return FxService::load(co_await ref.watchFuture(fxQuotesProvider)); }};
//   inline const StreamProvider accountsProvider{"accountsProvider",    // AsyncValue of the stream's latest event
//       [](Ref ref) { return ref.watch(accountRepositoryProvider)->watchAll(); }};
//   ProviderContainer scope{{preferencesServiceProvider.overrideWithValue(preferences),  // start-up overrides
//       databaseStateProvider.overrideWith([db]() mutable { return std::make_shared<DatabaseState>(std::move(db)); })}};
//   ProviderSubscription sub = scope.listen(accountsProvider, [this](const auto& accounts) { emit changed(); });
//   scope.notifier(databaseStateProvider)->setState(reopened);  // dependants rebuild; the old one is let go
//
// Rules worth knowing:
// - Create functions take Ref by value; coroutine create functions take every
//   parameter by value (a reference would dangle after the first co_await).
// - read() returns a copy; watch() returns a reference valid until that
//   provider changes: copy what a coroutine keeps across a co_await.
// - A value whose type has == notifies only when it differs, so a derived
//   provider that recomputes to an equal value leaves its dependants alone.
// - Rebuilds are lazy: a change marks dependants stale; a stale provider that
//   is listened to rebuilds before the operation that changed it returns,
//   others on their next read. Listener callbacks run after those rebuilds,
//   in order, never in the middle of a build.
// - Release: a provider that nothing watches, listens to or keeps alive is
//   disposed at the next event-loop turn (its onDispose callbacks in
//   registration order, then whatever only it used). Without an event loop
//   on the owner thread it goes when the outermost container call ends.
// - One thread: a container and its providers live on the thread that made
//   it (the UI thread); workers exchange messages with services instead.
// - A child scope shares its parent's providers except those it overrides;
//   a provider built in the parent never sees the child's overrides.

#include <QCoroTask>
#include <QString>

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/providers/stream.h"

class QObject;
class QThread;

namespace cindral {

class ProviderException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a watch that closes a loop; the message names the chain.
class ProviderCycleError : public ProviderException {
 public:
  using ProviderException::ProviderException;
};

// Thrown when a provider that start-up must supply is read without it.
class MissingOverrideError : public ProviderException {
 public:
  using ProviderException::ProviderException;
};

enum class Lifetime {
  AutoDispose,  // released when nothing watches, listens to or keeps it alive
  KeepAlive,    // lives as long as its container once built
};

// A create function that throws MissingOverrideError; without a message the
// text is "<name> must be overridden during bootstrap.".
struct MustOverride {
  std::string message;
};
inline MustOverride mustOverride(std::string message = {}) { return MustOverride{std::move(message)}; }

// The value of a finished FutureProvider<void>.
struct Completed {
  friend bool operator==(Completed, Completed) = default;
};

class Ref;
class Override;
class ProviderContainer;
class ProviderSubscription;
class KeepAliveLink;
template <class K, class Arg>
class Family;
template <class K, class Arg>
class FamilyMember;

namespace provider_detail {
class ElementBase;
class ListenerNode;
class ContainerCore;
class Scheduler;
template <class V>
class ValueElement;
template <class D>
class AsyncElementBase;
template <class N>
class NotifierElement;
template <class N>
class AsyncNotifierElement;
template <class T>
using DataOf = std::conditional_t<std::is_void_v<T>, Completed, T>;

// Whether values compare with ==. Standard containers declare == whatever
// their elements are, so look inside them: a list of records without ==
// then counts as "always changed" instead of failing to compile.
template <class T>
struct Comparable : std::bool_constant<std::equality_comparable<T>> {};
template <class T>
  requires requires {
    typename T::value_type;
    typename T::const_iterator;
  }
struct Comparable<T>
    : std::bool_constant<std::equality_comparable<T> && Comparable<std::remove_cv_t<typename T::value_type>>::value> {};
template <class A, class B>
struct Comparable<std::pair<A, B>>
    : std::bool_constant<Comparable<std::remove_cv_t<A>>::value && Comparable<std::remove_cv_t<B>>::value> {};
template <class T>
struct Comparable<std::optional<T>> : Comparable<T> {};
template <class T>
inline constexpr bool comparable = Comparable<T>::value;
}  // namespace provider_detail

// The value of an asynchronous provider: loading, data or error. While it
// reloads or after a failure it keeps the last value it had (hasValue()).
// The payload is shared, so copies are cheap.
template <class T>
class AsyncValue {
 public:
  using value_type = T;

  AsyncValue() = default;  // loading
  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.kind_ = Kind::Data;
    v.value_ = std::make_shared<const T>(std::move(value));
    return v;
  }
  static AsyncValue error(std::exception_ptr error) {
    AsyncValue v;
    v.kind_ = Kind::Error;
    v.error_ = std::move(error);
    return v;
  }

  bool isLoading() const { return kind_ == Kind::Loading; }
  bool hasError() const { return kind_ == Kind::Error; }
  bool hasValue() const { return value_ != nullptr; }
  // The data, or the last value while reloading or after an error; without
  // one it rethrows the error, or throws ProviderException while loading.
  const T& value() const {
    if (value_) return *value_;
    if (error_) std::rethrow_exception(error_);
    throw ProviderException("AsyncValue read while loading");
  }
  const T* valueOrNull() const { return value_.get(); }
  std::exception_ptr error() const { return error_; }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b)
    requires provider_detail::comparable<T>
  {
    if (a.kind_ != b.kind_ || a.error_ != b.error_) return false;
    if (a.value_ == b.value_) return true;
    return a.value_ && b.value_ && *a.value_ == *b.value_;
  }

 private:
  template <class>
  friend class provider_detail::AsyncElementBase;

  AsyncValue keepingValueOf(const AsyncValue& previous) const {
    if (value_ || !previous.value_) return *this;
    AsyncValue v = *this;
    v.value_ = previous.value_;
    return v;
  }

  enum class Kind : std::uint8_t { Loading, Data, Error };
  Kind kind_ = Kind::Loading;
  std::shared_ptr<const T> value_;
  std::exception_ptr error_;
};

struct ListenOptions {
  bool fireImmediately = false;  // call once with the current value (previous = nullptr)
  // Errors of sync providers and notifiers; async ones report errors as values.
  std::function<void(std::exception_ptr)> onError;
};

// What a create function gets: watch/read other providers, register
// clean-ups, keep itself alive. A Ref handed to a build goes stale once the
// provider rebuilds or is disposed: watch/listen/keepAlive then throw,
// onDispose runs its callback at once, mounted() answers false.
class Ref {
 public:
  Ref() = default;

  // Value of the provider, rebuilding this one when it changes. A sync
  // provider's error is rethrown; async ones give their AsyncValue.
  template <class P>
  const typename P::Value& watch(const P& provider);
  // Current value without a dependency.
  template <class P>
  typename P::Value read(const P& provider);
  template <class P>
  std::shared_ptr<typename P::NotifierType> notifier(const P& provider);
  // Callback on changes of the provider until this one rebuilds or goes.
  template <class P, class F>
  void listen(const P& provider, F&& onChange, ListenOptions options);
  template <class P, class F>
  void listen(const P& provider, F&& onChange);
  // Watches an async provider and waits for its first value (or error).
  template <class P>
  QCoro::Task<typename P::Value::value_type> watchFuture(const P& provider);
  // Waits for an async provider's value without a dependency.
  template <class P>
  QCoro::Task<typename P::Value::value_type> future(const P& provider);
  template <class P>
  void invalidate(const P& provider);
  void invalidateSelf();

  void onDispose(std::function<void()> callback);
  // Keeps this provider alive (even AutoDispose) until the link is closed
  // or the provider rebuilds.
  KeepAliveLink keepAlive();
  // True while the build that got this Ref is current (for a notifier: while
  // the notifier is attached).
  bool mounted() const;

 private:
  friend class provider_detail::ElementBase;
  Ref(std::weak_ptr<provider_detail::ElementBase> element, std::uint64_t generation)
      : element_(std::move(element)), generation_(generation) {}
  std::shared_ptr<provider_detail::ElementBase> current(const char* what) const;
  std::shared_ptr<provider_detail::ElementBase> alive(const char* what) const;

  std::weak_ptr<provider_detail::ElementBase> element_;
  std::uint64_t generation_ = 0;  // 0: not tied to one build
};

template <class P, class F>
void Ref::listen(const P& provider, F&& onChange) {
  listen(provider, std::forward<F>(onChange), ListenOptions{});
}

class KeepAliveLink {
 public:
  KeepAliveLink() = default;
  void close();

 private:
  friend class Ref;
  KeepAliveLink(std::weak_ptr<provider_detail::ElementBase> element, std::uint64_t epoch)
      : element_(std::move(element)), epoch_(epoch) {}
  std::weak_ptr<provider_detail::ElementBase> element_;
  std::uint64_t epoch_ = 0;
};

// Keeps a listener attached while it lives; closes on destruction. A view
// model holds one per provider it shows and emits its NOTIFY signal from the
// callback. Safe to outlive the container.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(ProviderSubscription&& o) noexcept = default;
  ProviderSubscription& operator=(ProviderSubscription&& o) noexcept;
  ProviderSubscription(const ProviderSubscription&) = delete;
  ProviderSubscription& operator=(const ProviderSubscription&) = delete;
  ~ProviderSubscription() { close(); }

  void close() noexcept;
  bool active() const;

 private:
  friend class ProviderContainer;
  explicit ProviderSubscription(std::shared_ptr<provider_detail::ListenerNode> node) : node_(std::move(node)) {}
  std::shared_ptr<provider_detail::ListenerNode> node_;
};

namespace provider_detail {

// ---------------------------------------------------------------------------
// Type-erased core (providers.cpp)

class ListenerNode {
 public:
  virtual ~ListenerNode() = default;
  // The element is going away under a live listener (container teardown);
  // coroutines waiting on it are resumed after the teardown.
  virtual void detached(std::vector<std::coroutine_handle<>>& resumeLater) {}
  ElementBase* element = nullptr;
  bool active = true;
};

void detachListener(const std::shared_ptr<ListenerNode>& node) noexcept;
void reportDroppedError(std::exception_ptr error, const std::string& where) noexcept;

class FamilyTableBase {
 public:
  virtual ~FamilyTableBase() = default;
  virtual void erase(const void* key) = 0;
  virtual void collect(std::vector<std::shared_ptr<ElementBase>>& out) const = 0;
};

class OverrideBase {
 public:
  explicit OverrideBase(const void* origin) : origin_(origin) {}
  virtual ~OverrideBase() = default;
  const void* origin() const { return origin_; }
  // 0: no match, 1: a whole family, 2: this exact provider or member.
  virtual int rank(const void* arg) const = 0;
  virtual std::shared_ptr<ElementBase> make(ContainerCore& core, const void* arg) const = 0;

 private:
  const void* origin_;
};

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Every public operation runs inside one; the outermost one rebuilds what
  // listeners need and delivers the queued notifications at its end.
  template <class F>
  auto run(F&& f) -> decltype(f()) {
    enter();
    struct Guard {
      Scheduler* s;
      bool done = false;
      ~Guard() {
        if (!done) s->leaveAfterError();
      }
    } guard{this};
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      guard.done = true;
      leave();
    } else {
      auto result = f();
      guard.done = true;
      leave();
      return result;
    }
  }

  void queue(std::function<void()> notification);
  void flushLater(std::weak_ptr<ElementBase> element);
  void disposeLater(std::weak_ptr<ElementBase> element);
  std::vector<ElementBase*>& buildStack() { return buildStack_; }

 private:
  void enter();
  void leave();
  void leaveAfterError() noexcept;
  void drain();
  void processDisposals() noexcept;
  bool hasEventLoop() const;

  QThread* owner_;
  QObject* postTarget_;
  int depth_ = 0;
  bool draining_ = false;
  bool disposalPosted_ = false;
  std::deque<std::weak_ptr<ElementBase>> flush_;
  std::deque<std::function<void()>> notifications_;
  std::vector<std::weak_ptr<ElementBase>> disposals_;
  std::vector<ElementBase*> buildStack_;
};

struct Dependency {
  ElementBase* element;
  std::uint64_t version;  // the dependency's version the build saw
};

// One provider's state in one container: value, dependencies, dependants,
// listeners and clean-ups. Typed subclasses compute and store the value.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
 public:
  ElementBase(ContainerCore& core, std::string name, bool keepAlive);
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  const std::string& name() const { return name_; }
  ContainerCore* core() const { return core_; }
  Scheduler& scheduler() const;
  bool disposed() const { return status_ == Status::Disposed; }
  bool building() const { return building_; }
  bool observed() const { return !listeners_.empty(); }
  std::uint64_t generation() const { return generation_; }
  std::uint64_t version() const { return version_; }

  // Brings the value up to date: rebuilds when never built, invalidated, or
  // when a dependency's value changed since the last build.
  void ensureFresh();
  void invalidate();
  // This element now depends on `dependency` (already fresh).
  void addWatch(ElementBase& dependency);
  void addListener(std::shared_ptr<ListenerNode> node);
  void removeListener(ListenerNode* node);
  void addOwnedListener(std::shared_ptr<ListenerNode> node);  // closed on rebuild
  void addDisposeCallback(std::function<void()> callback);
  std::uint64_t openKeepAliveLink();
  void closeKeepAliveLink(std::uint64_t epoch);
  // The value changed outside a build (setState, async completion, event).
  void changed();
  // The build with `generation` has seen the dependency's current value:
  // its change is no reason to rebuild (a watchFuture that got its value).
  void acknowledge(const ElementBase& dependency, std::uint64_t generation);
  void dispose(std::vector<std::coroutine_handle<>>* resumeLater = nullptr);
  void disposeIfUnused();

  void bindPlainSlot(const void* origin) { origin_ = origin; }
  void bindFamilySlot(FamilyTableBase* table, const void* key) {
    table_ = table;
    tableKey_ = key;
  }
  void eraseFromTables();

 protected:
  // Computes the value; true when it differs from the previous one.
  virtual bool performBuild() = 0;
  virtual void beforeRebuild() {}
  virtual void releaseValue() = 0;
  virtual void versionChanged() {}  // before dependants are marked stale

  Ref makeRef();         // tied to the current build
  Ref makeElementRef();  // lives as long as the element (notifiers)
  const std::vector<std::shared_ptr<ListenerNode>>& listeners() const { return listeners_; }

 private:
  enum class Status : std::uint8_t { Unbuilt, Clean, Check, Dirty, Disposed };

  void rebuild();
  void markStale();
  void markDependantsStale();
  void runCleanups();
  void removeDependant(ElementBase* dependant);
  bool canAutoDispose() const;
  void disposeLaterIfUnused();
  bool findPath(const ElementBase* target, std::vector<const ElementBase*>& path) const;
  [[noreturn]] void throwCycleFromStack() const;

  ContainerCore* core_;
  std::string name_;
  bool keepAlive_;
  Status status_ = Status::Unbuilt;
  bool building_ = false;
  std::uint64_t version_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t keepAliveEpoch_ = 0;
  int keepAliveLinks_ = 0;
  std::vector<Dependency> dependencies_;
  std::vector<Dependency>* previousDependencies_ = nullptr;  // during a rebuild
  std::vector<ElementBase*> dependants_;
  std::vector<std::shared_ptr<ListenerNode>> listeners_;
  std::vector<std::shared_ptr<ListenerNode>> ownedListeners_;
  std::vector<std::function<void()>> cleanups_;
  const void* origin_ = nullptr;
  FamilyTableBase* table_ = nullptr;
  const void* tableKey_ = nullptr;

  friend class ContainerCore;
};

class ContainerCore {
 public:
  ContainerCore(std::shared_ptr<Scheduler> scheduler, ContainerCore* parent, std::vector<Override> overrides);
  ~ContainerCore();
  ContainerCore(const ContainerCore&) = delete;
  ContainerCore& operator=(const ContainerCore&) = delete;

  Scheduler& scheduler() const { return *scheduler_; }
  ContainerCore* parent() const { return parent_; }
  bool tearingDown() const { return tearingDown_; }

  std::shared_ptr<ElementBase> findPlain(const void* origin) const;
  void insertPlain(const void* origin, std::shared_ptr<ElementBase> element);
  FamilyTableBase* findFamily(const void* origin) const;
  std::unique_ptr<FamilyTableBase>& familySlot(const void* origin) { return families_[origin]; }
  void erasePlain(const void* origin) { plain_.erase(origin); }
  const OverrideBase* findOverride(const void* origin, const void* arg) const;
  // Disposes every element, dependants first; returns coroutines to resume.
  std::vector<std::coroutine_handle<>> teardown();

 private:
  std::shared_ptr<Scheduler> scheduler_;
  ContainerCore* parent_;
  std::vector<std::shared_ptr<const OverrideBase>> overrides_;
  std::unordered_map<const void*, std::shared_ptr<ElementBase>> plain_;
  std::unordered_map<const void*, std::unique_ptr<FamilyTableBase>> families_;
  bool tearingDown_ = false;
};

// ---------------------------------------------------------------------------
// Typed elements

template <class V>
class TypedListener : public ListenerNode {
 public:
  std::function<void(const V* previous, const V& next)> onChange;
  std::function<void(std::exception_ptr)> onError;
};

template <class V>
class ValueElement : public ElementBase {
 public:
  using ElementBase::ElementBase;

  const V& valueOrThrow() const {
    if (error_) std::rethrow_exception(error_);
    if (!value_) throw ProviderException(name() + " has no value yet");
    return *value_;
  }
  std::shared_ptr<const V> snapshot() const { return value_; }
  const V* snapshotPointer() const { return value_.get(); }

  void queueCurrentTo(const std::shared_ptr<TypedListener<V>>& node) {
    queueTo(node, nullptr, value_, error_);
  }
  // A change from outside a build (notifier state, async result, event).
  void setFromOutside(std::shared_ptr<const V> next, std::exception_ptr error) {
    scheduler().run([&] {
      if (disposed()) return;
      if (assign(std::move(next), error)) changed();
    });
  }

 protected:
  // Stores the new value or error; queues notifications when it differs.
  bool assign(std::shared_ptr<const V> next, std::exception_ptr error) {
    bool differs = true;
    if (assigned_ && !error && !error_ && value_ && next) {
      if constexpr (comparable<V>) {
        differs = !(value_ == next || *value_ == *next);
      }
    }
    assigned_ = true;
    if (!differs) return false;
    std::shared_ptr<const V> previous = std::move(value_);
    value_ = std::move(next);
    error_ = error;
    for (const auto& node : listeners()) {
      queueTo(std::static_pointer_cast<TypedListener<V>>(node), previous, value_, error_);
    }
    return true;
  }
  void releaseValue() override {
    value_.reset();
    error_ = nullptr;
  }

 private:
  void queueTo(std::shared_ptr<TypedListener<V>> node, std::shared_ptr<const V> previous,
               std::shared_ptr<const V> next, std::exception_ptr error) {
    scheduler().queue([node = std::move(node), previous = std::move(previous), next = std::move(next), error] {
      if (!node->active) return;
      if (error) {
        if (node->onError) node->onError(error);
      } else if (next && node->onChange) {
        node->onChange(previous.get(), *next);
      }
    });
  }

  std::shared_ptr<const V> value_;
  std::exception_ptr error_;
  bool assigned_ = false;
};

template <class T>
class ProviderElement final : public ValueElement<T> {
 public:
  using Create = std::function<T(Ref)>;
  ProviderElement(ContainerCore& core, std::string name, bool keepAlive, Create create)
      : ValueElement<T>(core, std::move(name), keepAlive), create_(std::move(create)) {}

 protected:
  bool performBuild() override {
    std::shared_ptr<const T> next;
    std::exception_ptr error;
    try {
      next = std::make_shared<const T>(create_(this->makeRef()));
    } catch (...) {
      error = std::current_exception();
    }
    return this->assign(std::move(next), error);
  }

 private:
  Create create_;
};

template <class D>
class AsyncElementBase : public ValueElement<AsyncValue<D>> {
 public:
  using V = AsyncValue<D>;
  using ValueElement<V>::ValueElement;

  // A result of the build with `token`; results of older builds are dropped.
  void complete(std::uint64_t token, V result) {
    if (token != token_ || this->disposed()) return;
    if (inBuild_) {
      syncResult_ = std::move(result);
      return;
    }
    if (auto current = this->snapshot()) result = result.keepingValueOf(*current);
    this->setFromOutside(std::make_shared<const V>(std::move(result)), nullptr);
  }
  // A value set by an async notifier; a pending build result is dropped
  // (unless it is the build now running that sets it).
  void setManually(V next) {
    if (inBuild_) {
      syncResult_ = std::move(next);
      return;
    }
    ++token_;
    if (auto current = this->snapshot()) next = next.keepingValueOf(*current);
    this->setFromOutside(std::make_shared<const V>(std::move(next)), nullptr);
  }
  // A build of `dependant` awaits this provider's next value through
  // watchFuture; the arrival of that value answers the wait and must not
  // rebuild it.
  void awaitedBy(std::weak_ptr<ElementBase> dependant, std::uint64_t generation) {
    awaiting_.push_back({std::move(dependant), generation});
  }

 protected:
  void versionChanged() override {
    auto current = this->snapshot();
    if (!current || current->isLoading() || awaiting_.empty()) return;
    auto awaiting = std::move(awaiting_);
    awaiting_.clear();
    for (auto& [weak, generation] : awaiting) {
      if (auto dependant = weak.lock()) dependant->acknowledge(*this, generation);
    }
  }
  std::uint64_t beginAsyncBuild() {
    inBuild_ = true;
    syncResult_.reset();
    return ++token_;
  }
  void failBuild(std::exception_ptr error) { syncResult_ = V::error(error); }
  // A result that arrived during the build is used at once; otherwise the
  // value is loading (keeping the last value).
  bool endAsyncBuild() {
    inBuild_ = false;
    V next = syncResult_ ? std::move(*syncResult_) : V::loading();
    syncResult_.reset();
    if (auto current = this->snapshot()) next = next.keepingValueOf(*current);
    return this->assign(std::make_shared<const V>(std::move(next)), nullptr);
  }
  template <class T>
  void drive(QCoro::Task<T> task, std::uint64_t token, std::shared_ptr<const void> anchor);
  void releaseValue() override {
    ++token_;
    ValueElement<V>::releaseValue();
  }

 private:
  std::uint64_t token_ = 0;
  bool inBuild_ = false;
  std::optional<V> syncResult_;
  std::vector<std::pair<std::weak_ptr<ElementBase>, std::uint64_t>> awaiting_;
};

// Awaits a task and hands its outcome to the element that started it. The
// anchor keeps the create function (or notifier) alive while the coroutine
// that came from it runs.
template <class D, class T>
QCoro::Task<void> driveTask(std::weak_ptr<ElementBase> weak, std::uint64_t token, QCoro::Task<T> task,
                            std::shared_ptr<const void> anchor) {
  AsyncValue<D> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      result = AsyncValue<D>::data(D{});
    } else {
      result = AsyncValue<D>::data(co_await task);
    }
  } catch (...) {
    result = AsyncValue<D>::error(std::current_exception());
  }
  if (auto element = weak.lock()) {
    try {
      static_cast<AsyncElementBase<D>*>(element.get())->complete(token, std::move(result));
    } catch (...) {
      reportDroppedError(std::current_exception(), element->name());
    }
  }
}

template <class D>
template <class T>
void AsyncElementBase<D>::drive(QCoro::Task<T> task, std::uint64_t token, std::shared_ptr<const void> anchor) {
  // The returned task is dropped: QCoro lets the coroutine run on and free
  // itself when it finishes.
  driveTask<D, T>(this->weak_from_this(), token, std::move(task), std::move(anchor));
}

template <class T>
class FutureElement final : public AsyncElementBase<DataOf<T>> {
 public:
  using Create = std::function<QCoro::Task<T>(Ref)>;
  FutureElement(ContainerCore& core, std::string name, bool keepAlive, Create create)
      : AsyncElementBase<DataOf<T>>(core, std::move(name), keepAlive),
        create_(std::make_shared<const Create>(std::move(create))) {}

 protected:
  bool performBuild() override {
    const std::uint64_t token = this->beginAsyncBuild();
    try {
      this->drive((*create_)(this->makeRef()), token, create_);
    } catch (...) {
      this->failBuild(std::current_exception());
    }
    return this->endAsyncBuild();
  }

 private:
  std::shared_ptr<const Create> create_;
};

template <class T>
class StreamElement final : public AsyncElementBase<T> {
 public:
  using Create = std::function<Stream<T>(Ref)>;
  StreamElement(ContainerCore& core, std::string name, bool keepAlive, Create create)
      : AsyncElementBase<T>(core, std::move(name), keepAlive), create_(std::move(create)) {}

 protected:
  bool performBuild() override {
    const std::uint64_t token = this->beginAsyncBuild();
    try {
      Stream<T> stream = create_(this->makeRef());
      std::weak_ptr<ElementBase> weak = this->weak_from_this();
      subscription_ = stream.listen(
          [weak, token](const T& value) {
            if (auto e = weak.lock()) static_cast<StreamElement*>(e.get())->complete(token, AsyncValue<T>::data(value));
          },
          [weak, token](std::exception_ptr error) {
            if (auto e = weak.lock()) static_cast<StreamElement*>(e.get())->complete(token, AsyncValue<T>::error(error));
          });
    } catch (...) {
      this->failBuild(std::current_exception());
    }
    return this->endAsyncBuild();
  }
  void beforeRebuild() override { subscription_.cancel(); }
  void releaseValue() override {
    subscription_.cancel();
    AsyncElementBase<T>::releaseValue();
  }

 private:
  Create create_;
  StreamSubscription subscription_;
};

}  // namespace provider_detail

// ---------------------------------------------------------------------------
// Notifiers: objects that own mutable state and publish immutable snapshots.

// Subclass with `S build() override`; build runs on first use and again when
// something it watched through ref() changes or the provider is invalidated
// (on the same object). Expose setState from the subclass as fits.
template <class S>
class Notifier {
 public:
  using State = S;
  Notifier() = default;
  virtual ~Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The current state; rethrows the error of a failed build.
  const S& state() const {
    if (!host_) throw ProviderException("notifier used after its provider was disposed");
    return host_->valueOrThrow();
  }
  // False once the provider was disposed; setState is then ignored.
  bool mounted() const { return host_ != nullptr; }

 protected:
  virtual S build() = 0;
  // Listeners and dependants hear of it only when the state differs (for
  // types with ==).
  void setState(S next) {
    if (host_) host_->setFromOutside(std::make_shared<const S>(std::move(next)), nullptr);
  }
  template <class F>
  void update(F&& f) {
    setState(std::forward<F>(f)(state()));
  }
  Ref& ref() { return ref_; }

 private:
  template <class>
  friend class provider_detail::NotifierElement;
  provider_detail::ValueElement<S>* host_ = nullptr;
  Ref ref_;
};

// Like Notifier, with an asynchronous build; the state is an AsyncValue.
// Setting the state drops the result of a build still under way.
template <class T>
class AsyncNotifier {
 public:
  using Data = T;
  using State = AsyncValue<T>;
  AsyncNotifier() = default;
  virtual ~AsyncNotifier() = default;
  AsyncNotifier(const AsyncNotifier&) = delete;
  AsyncNotifier& operator=(const AsyncNotifier&) = delete;

  // Loading until the first build has a result.
  const AsyncValue<T>& state() const {
    if (!host_) throw ProviderException("notifier used after its provider was disposed");
    static const AsyncValue<T> loading;
    auto* current = host_->snapshotPointer();
    return current ? *current : loading;
  }
  bool mounted() const { return host_ != nullptr; }

 protected:
  virtual QCoro::Task<T> build() = 0;
  void setState(AsyncValue<T> next) {
    if (host_) host_->setManually(std::move(next));
  }
  Ref& ref() { return ref_; }

 private:
  template <class>
  friend class provider_detail::AsyncNotifierElement;
  provider_detail::AsyncElementBase<T>* host_ = nullptr;
  Ref ref_;
};

// The notifier of a StateProvider: a value anyone may set.
template <class T>
class StateController final : public Notifier<T> {
 public:
  explicit StateController(std::shared_ptr<const std::function<T(Ref)>> initial) : initial_(std::move(initial)) {}
  using Notifier<T>::setState;
  using Notifier<T>::update;

 protected:
  T build() override { return (*initial_)(this->ref()); }

 private:
  std::shared_ptr<const std::function<T(Ref)>> initial_;
};

namespace provider_detail {

template <class N>
class NotifierElement final : public ValueElement<typename N::State> {
 public:
  using S = typename N::State;
  using Create = std::function<std::shared_ptr<N>()>;
  NotifierElement(ContainerCore& core, std::string name, bool keepAlive, Create create)
      : ValueElement<S>(core, std::move(name), keepAlive), create_(std::move(create)) {}

  std::shared_ptr<N> notifierOrThrow() const {
    if (!notifier_) {
      this->valueOrThrow();  // rethrows why it could not be made
      throw ProviderException(this->name() + " has no notifier");
    }
    return notifier_;
  }

 protected:
  bool performBuild() override {
    std::shared_ptr<const S> next;
    std::exception_ptr error;
    try {
      if (!notifier_) {
        notifier_ = create_();
        Notifier<S>& base = *notifier_;
        base.host_ = this;
        base.ref_ = this->makeElementRef();
      }
      next = std::make_shared<const S>(static_cast<Notifier<S>&>(*notifier_).build());
    } catch (...) {
      error = std::current_exception();
    }
    return this->assign(std::move(next), error);
  }
  void releaseValue() override {
    if (notifier_) static_cast<Notifier<S>&>(*notifier_).host_ = nullptr;
    notifier_.reset();
    ValueElement<S>::releaseValue();
  }

 private:
  Create create_;
  std::shared_ptr<N> notifier_;
};

template <class N>
class AsyncNotifierElement final : public AsyncElementBase<typename N::Data> {
 public:
  using D = typename N::Data;
  using Create = std::function<std::shared_ptr<N>()>;
  AsyncNotifierElement(ContainerCore& core, std::string name, bool keepAlive, Create create)
      : AsyncElementBase<D>(core, std::move(name), keepAlive), create_(std::move(create)) {}

  std::shared_ptr<N> notifierOrThrow() const {
    if (!notifier_) {
      const auto& v = this->valueOrThrow();
      if (v.hasError()) std::rethrow_exception(v.error());
      throw ProviderException(this->name() + " has no notifier");
    }
    return notifier_;
  }

 protected:
  bool performBuild() override {
    const std::uint64_t token = this->beginAsyncBuild();
    try {
      if (!notifier_) {
        notifier_ = create_();
        AsyncNotifier<D>& base = *notifier_;
        base.host_ = this;
        base.ref_ = this->makeElementRef();
      }
      this->drive(static_cast<AsyncNotifier<D>&>(*notifier_).build(), token, notifier_);
    } catch (...) {
      this->failBuild(std::current_exception());
    }
    return this->endAsyncBuild();
  }
  void releaseValue() override {
    if (notifier_) static_cast<AsyncNotifier<D>&>(*notifier_).host_ = nullptr;
    notifier_.reset();
    AsyncElementBase<D>::releaseValue();
  }

 private:
  Create create_;
  std::shared_ptr<N> notifier_;
};

// ---------------------------------------------------------------------------
// Family arguments: hashed with std::hash, qHash, or element-wise for
// pairs and tuples; named in debug texts when printable.

template <class A>
concept TupleLike = requires { std::tuple_size<A>::value; };

template <class A>
struct ArgHash {
  std::size_t operator()(const A& a) const {
    if constexpr (requires { std::hash<A>{}(a); }) {
      return std::hash<A>{}(a);
    } else if constexpr (requires { qHash(a); }) {
      return static_cast<std::size_t>(qHash(a));
    } else if constexpr (TupleLike<A>) {
      std::size_t seed = 0;
      std::apply(
          [&](const auto&... parts) {
            ((seed ^= ArgHash<std::decay_t<decltype(parts)>>{}(parts) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                      (seed >> 2)),
             ...);
          },
          a);
      return seed;
    } else {
      static_assert(TupleLike<A>, "a family argument needs std::hash or qHash");
      return 0;
    }
  }
};

template <class A>
std::string describeArg(const A& a) {
  if constexpr (std::is_same_v<A, QString>) {
    return a.toStdString();
  } else if constexpr (std::is_convertible_v<const A&, std::string_view>) {
    return std::string(std::string_view(a));
  } else if constexpr (std::is_same_v<A, bool>) {
    return a ? "true" : "false";
  } else if constexpr (std::is_enum_v<A>) {
    return std::to_string(static_cast<long long>(a));
  } else if constexpr (std::is_arithmetic_v<A>) {
    return std::to_string(a);
  } else if constexpr (TupleLike<A>) {
    std::string out;
    std::apply([&](const auto&... parts) { ((out += (out.empty() ? "" : ", ") + describeArg(parts)), ...); }, a);
    return out;
  } else {
    return "...";
  }
}

template <class Arg>
class FamilyTable final : public FamilyTableBase {
 public:
  std::shared_ptr<ElementBase> find(const Arg& arg) const {
    auto it = map_.find(arg);
    return it == map_.end() ? nullptr : it->second;
  }
  void insert(const Arg& arg, const std::shared_ptr<ElementBase>& element) {
    auto [it, inserted] = map_.emplace(arg, element);
    element->bindFamilySlot(this, &it->first);
  }
  void erase(const void* key) override {
    const Arg copy = *static_cast<const Arg*>(key);  // the key lives in the node being erased
    map_.erase(copy);
  }
  void collect(std::vector<std::shared_ptr<ElementBase>>& out) const override {
    for (const auto& [arg, element] : map_) out.push_back(element);
  }

 private:
  std::unordered_map<Arg, std::shared_ptr<ElementBase>, ArgHash<Arg>> map_;
};

template <class P>
concept FamilyMemberLike = requires { typename P::ArgType; };

template <class P>
const void* argPointer(const P& provider) {
  if constexpr (FamilyMemberLike<P>) {
    return &provider.arg();
  } else {
    return nullptr;
  }
}

template <class P>
std::shared_ptr<typename P::Element> findLocal(ContainerCore& core, const P& provider) {
  std::shared_ptr<ElementBase> found;
  if constexpr (FamilyMemberLike<P>) {
    if (auto* table = core.findFamily(provider.providerOrigin())) {
      found = static_cast<FamilyTable<typename P::ArgType>*>(table)->find(provider.arg());
    }
  } else {
    found = core.findPlain(provider.providerOrigin());
  }
  return std::static_pointer_cast<typename P::Element>(found);
}

template <class P>
std::shared_ptr<typename P::Element> insertLocal(ContainerCore& core, const P& provider,
                                                 std::shared_ptr<typename P::Element> element) {
  if constexpr (FamilyMemberLike<P>) {
    auto& slot = core.familySlot(provider.providerOrigin());
    if (!slot) slot = std::make_unique<FamilyTable<typename P::ArgType>>();
    static_cast<FamilyTable<typename P::ArgType>&>(*slot).insert(provider.arg(), element);
  } else {
    core.insertPlain(provider.providerOrigin(), element);
  }
  return element;
}

// The element of `provider` as seen from `start`: found in the nearest scope
// that has it or overrides it, else created in the root.
template <class P>
std::shared_ptr<typename P::Element> resolve(ContainerCore& start, const P& provider) {
  using E = typename P::Element;
  for (ContainerCore* core = &start;; core = core->parent()) {
    if (auto element = findLocal(*core, provider)) return element;
    if (const OverrideBase* o = core->findOverride(provider.providerOrigin(), argPointer(provider))) {
      return insertLocal(*core, provider, std::static_pointer_cast<E>(o->make(*core, argPointer(provider))));
    }
    if (!core->parent()) return insertLocal(*core, provider, provider.makeElement(*core));
  }
}

template <class P>
std::shared_ptr<typename P::Element> findExisting(ContainerCore& start, const P& provider) {
  for (ContainerCore* core = &start; core; core = core->parent()) {
    if (auto element = findLocal(*core, provider)) return element;
    if (core->findOverride(provider.providerOrigin(), argPointer(provider))) return nullptr;
  }
  return nullptr;
}

template <class V, class F>
std::function<void(const V*, const V&)> adaptListener(F&& f) {
  if constexpr (std::is_invocable_v<F&, const V*, const V&>) {
    return std::function<void(const V*, const V&)>(std::forward<F>(f));
  } else {
    static_assert(std::is_invocable_v<F&, const V&>,
                  "a listener takes (const V* previous, const V& next) or (const V& next)");
    return [g = std::forward<F>(f)](const V*, const V& next) mutable { g(next); };
  }
}

template <class P, class F>
std::shared_ptr<TypedListener<typename P::Value>> attachListener(ContainerCore& core, const P& provider,
                                                                 F&& onChange, ListenOptions& options) {
  using V = typename P::Value;
  auto element = resolve(core, provider);
  element->ensureFresh();
  auto node = std::make_shared<TypedListener<V>>();
  node->onChange = adaptListener<V>(std::forward<F>(onChange));
  node->onError = std::move(options.onError);
  element->addListener(node);
  if (options.fireImmediately) element->queueCurrentTo(node);
  return node;
}

// A listener that resumes a coroutine waiting for an async provider.
template <class D>
class AsyncWaiter final : public TypedListener<AsyncValue<D>> {
 public:
  void detached(std::vector<std::coroutine_handle<>>& resumeLater) override {
    gone = true;
    if (handle) resumeLater.push_back(std::exchange(handle, {}));
  }
  void wake() {
    if (auto h = std::exchange(handle, {})) h.resume();
  }
  std::coroutine_handle<> handle;
  bool gone = false;
};

template <class D>
struct WaitForChange {
  AsyncWaiter<D>* waiter;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
  void await_resume() const noexcept {}
};

template <class P>
auto startWaiting(ContainerCore& core, const P& provider) {
  using V = typename P::Value;
  using D = typename V::value_type;
  return core.scheduler().run([&] {
    auto element = resolve(core, provider);
    element->ensureFresh();
    auto waiter = std::make_shared<AsyncWaiter<D>>();
    waiter->onChange = [raw = waiter.get()](const V*, const V& next) {
      if (!next.isLoading()) raw->wake();
    };
    element->addListener(waiter);
    return waiter;
  });
}

template <class D>
QCoro::Task<D> awaitWaiter(std::shared_ptr<AsyncWaiter<D>> waiter, std::string name) {
  struct Close {
    std::shared_ptr<AsyncWaiter<D>> node;
    ~Close() { detachListener(node); }
  } close{waiter};
  for (;;) {
    if (waiter->gone || !waiter->element) {
      throw ProviderException(name + " was disposed while a value was awaited");
    }
    auto* element = static_cast<ValueElement<AsyncValue<D>>*>(waiter->element);
    const AsyncValue<D> current = element->scheduler().run([&] {
      element->ensureFresh();
      return element->valueOrThrow();
    });
    if (current.hasError()) std::rethrow_exception(current.error());
    if (!current.isLoading()) co_return current.value();
    WaitForChange<D> change{waiter.get()};  // named: GCC 12 destroys a braced co_await operand twice
    co_await change;
  }
}

// ---------------------------------------------------------------------------
// Overrides

// Elements call the override's own function rather than a copy, so a
// factory may hand over what it captured (a mutable lambda moving it out)
// and the override then pins nothing.
template <class Create>
Create forwardTo(std::shared_ptr<Create> create) {
  return [create = std::move(create)](auto&&... args) { return (*create)(std::forward<decltype(args)>(args)...); };
}

template <class K>
class PlainOverride final : public OverrideBase {
 public:
  PlainOverride(const K& provider, typename K::Create create)
      : OverrideBase(provider.providerOrigin()),
        provider_(&provider),
        create_(std::make_shared<typename K::Create>(std::move(create))) {}
  int rank(const void*) const override { return 2; }
  std::shared_ptr<ElementBase> make(ContainerCore& core, const void*) const override {
    return K::makeElement(core, provider_->providerName(), provider_->keepAlive(), forwardTo(create_));
  }

 private:
  const K* provider_;
  std::shared_ptr<typename K::Create> create_;
};

template <class K, class Arg>
class MemberOverride final : public OverrideBase {
 public:
  MemberOverride(const Family<K, Arg>& family, Arg arg, typename K::Create create)
      : OverrideBase(&family),
        family_(&family),
        arg_(std::move(arg)),
        create_(std::make_shared<typename K::Create>(std::move(create))) {}
  int rank(const void* arg) const override { return arg && *static_cast<const Arg*>(arg) == arg_ ? 2 : 0; }
  std::shared_ptr<ElementBase> make(ContainerCore& core, const void*) const override {
    return K::makeElement(core, family_->memberName(arg_), family_->keepAlive(), forwardTo(create_));
  }

 private:
  const Family<K, Arg>* family_;
  Arg arg_;
  std::shared_ptr<typename K::Create> create_;
};

template <class K, class Arg>
class FamilyOverride final : public OverrideBase {
 public:
  using FamilyCreate = typename K::template FamilyCreate<Arg>;
  FamilyOverride(const Family<K, Arg>& family, FamilyCreate create)
      : OverrideBase(&family), family_(&family), create_(std::make_shared<const FamilyCreate>(std::move(create))) {}
  int rank(const void* arg) const override { return arg ? 1 : 0; }
  std::shared_ptr<ElementBase> make(ContainerCore& core, const void* arg) const override {
    const Arg& a = *static_cast<const Arg*>(arg);
    return K::makeElement(core, family_->memberName(a), family_->keepAlive(), K::template bindArg<Arg>(create_, a));
  }

 private:
  const Family<K, Arg>* family_;
  std::shared_ptr<const FamilyCreate> create_;
};

template <class T>
std::function<T(Ref)> throwing(const MustOverride& must, std::string_view name) {
  std::string message = must.message.empty() ? std::string(name) + " must be overridden during bootstrap." : must.message;
  return [message](Ref) -> T { throw MissingOverrideError(message); };
}

}  // namespace provider_detail

// A start-up or test replacement of one provider, family or family member;
// made by overrideWithValue/overrideWith. Later overrides in a list win over
// earlier ones for the same provider; a member override wins over its family's.
// The container keeps an override's function for its whole life: a factory
// that must not pin what it captured moves it out (a mutable lambda).
class Override {
 public:
  explicit Override(std::shared_ptr<const provider_detail::OverrideBase> impl) : impl_(std::move(impl)) {}

 private:
  friend class provider_detail::ContainerCore;
  std::shared_ptr<const provider_detail::OverrideBase> impl_;
};

// ---------------------------------------------------------------------------
// Provider kinds. Definitions are identified by their address: define each
// once (a global inline const), never copy it. Names must be string literals.

namespace provider_detail {

// Common to every kind: name, lifetime, identity and the override helpers.
template <class Self, class CreateT>
class Definition {
 public:
  using Create = CreateT;
  Definition(std::string_view name, Create create, Lifetime lifetime)
      : name_(name), create_(std::move(create)), lifetime_(lifetime) {}
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;

  std::string_view name() const { return name_; }
  Override overrideWith(Create create) const {
    return Override(std::make_shared<PlainOverride<Self>>(self(), std::move(create)));
  }

  const void* providerOrigin() const { return this; }
  std::string providerName() const { return std::string(name_); }
  bool keepAlive() const { return lifetime_ == Lifetime::KeepAlive; }
  auto makeElement(ContainerCore& core) const {
    return Self::makeElement(core, providerName(), keepAlive(), create_);
  }

 protected:
  const Self& self() const { return static_cast<const Self&>(*this); }

 private:
  std::string_view name_;
  Create create_;
  Lifetime lifetime_;
};

template <class N>
std::function<std::shared_ptr<N>()> throwingFactory(const MustOverride& must, std::string_view name) {
  auto thrower = throwing<int>(must, name);
  return [thrower]() -> std::shared_ptr<N> {
    thrower(Ref());
    return nullptr;
  };
}

}  // namespace provider_detail

// A synchronous value computed from other providers.
template <class T>
class Provider : public provider_detail::Definition<Provider<T>, std::function<T(Ref)>> {
  using Base = provider_detail::Definition<Provider<T>, std::function<T(Ref)>>;

 public:
  using Value = T;
  using Create = std::function<T(Ref)>;
  template <class Arg>
  using FamilyCreate = std::function<T(Ref, const Arg&)>;
  using Element = provider_detail::ProviderElement<T>;

  Provider(std::string_view name, Create create, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, std::move(create), lifetime) {}
  Provider(std::string_view name, const MustOverride& must, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, provider_detail::throwing<T>(must, name), lifetime) {}

  Override overrideWithValue(T value) const { return this->overrideWith(constant(std::move(value))); }

  static Create constant(T value) {
    return [value = std::move(value)](Ref) { return value; };
  }
  static std::shared_ptr<Element> makeElement(provider_detail::ContainerCore& core, std::string name, bool keepAlive,
                                              Create create) {
    return std::make_shared<Element>(core, std::move(name), keepAlive, std::move(create));
  }
  template <class Arg>
  static Create bindArg(std::shared_ptr<const FamilyCreate<Arg>> create, Arg arg) {
    return [create = std::move(create), arg = std::move(arg)](Ref ref) { return (*create)(std::move(ref), arg); };
  }
  using Base::makeElement;
};

template <class F>
Provider(std::string_view, F, Lifetime = Lifetime::AutoDispose) -> Provider<std::decay_t<std::invoke_result_t<F&, Ref>>>;
template <class F>
Provider(const char*, F, Lifetime = Lifetime::AutoDispose) -> Provider<std::decay_t<std::invoke_result_t<F&, Ref>>>;

// An object owning state (a Notifier subclass); watch/read give its state,
// notifier() the object. The default factory default-constructs N.
template <class N>
class NotifierProvider : public provider_detail::Definition<NotifierProvider<N>, std::function<std::shared_ptr<N>()>> {
  using Base = provider_detail::Definition<NotifierProvider<N>, std::function<std::shared_ptr<N>()>>;

 public:
  using NotifierType = N;
  using Value = typename N::State;
  using Create = std::function<std::shared_ptr<N>()>;
  template <class Arg>
  using FamilyCreate = std::function<std::shared_ptr<N>(const Arg&)>;
  using Element = provider_detail::NotifierElement<N>;

  explicit NotifierProvider(std::string_view name, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, [] { return std::make_shared<N>(); }, lifetime) {}
  NotifierProvider(std::string_view name, Create factory, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, std::move(factory), lifetime) {}
  NotifierProvider(std::string_view name, const MustOverride& must, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, provider_detail::throwingFactory<N>(must, name), lifetime) {}

  static std::shared_ptr<Element> makeElement(provider_detail::ContainerCore& core, std::string name, bool keepAlive,
                                              Create create) {
    return std::make_shared<Element>(core, std::move(name), keepAlive, std::move(create));
  }
  template <class Arg>
  static Create bindArg(std::shared_ptr<const FamilyCreate<Arg>> create, Arg arg) {
    return [create = std::move(create), arg = std::move(arg)] { return (*create)(arg); };
  }
  using Base::makeElement;
};

// A plain value anyone may set: notifier(p)->setState(v).
template <class T>
class StateProvider : public NotifierProvider<StateController<T>> {
 public:
  StateProvider(std::string_view name, std::function<T(Ref)> initial, Lifetime lifetime = Lifetime::AutoDispose)
      : NotifierProvider<StateController<T>>(name, factory(std::move(initial)), lifetime) {}

  Override overrideWithValue(T value) const {
    return this->overrideWith(factory([value = std::move(value)](Ref) { return value; }));
  }

 private:
  static std::function<std::shared_ptr<StateController<T>>()> factory(std::function<T(Ref)> initial) {
    auto shared = std::make_shared<const std::function<T(Ref)>>(std::move(initial));
    return [shared] { return std::make_shared<StateController<T>>(shared); };
  }
};

template <class F>
StateProvider(std::string_view, F, Lifetime = Lifetime::AutoDispose)
    -> StateProvider<std::decay_t<std::invoke_result_t<F&, Ref>>>;
template <class F>
StateProvider(const char*, F, Lifetime = Lifetime::AutoDispose)
    -> StateProvider<std::decay_t<std::invoke_result_t<F&, Ref>>>;

// A value computed by a coroutine: AsyncValue<T>, loading until the task
// ends (T = void gives AsyncValue<Completed>). A rebuild while the task
// runs drops its result.
template <class T>
class FutureProvider : public provider_detail::Definition<FutureProvider<T>, std::function<QCoro::Task<T>(Ref)>> {
  using Base = provider_detail::Definition<FutureProvider<T>, std::function<QCoro::Task<T>(Ref)>>;

 public:
  using Data = provider_detail::DataOf<T>;
  using Value = AsyncValue<Data>;
  using Create = std::function<QCoro::Task<T>(Ref)>;
  template <class Arg>
  using FamilyCreate = std::function<QCoro::Task<T>(Ref, Arg)>;
  using Element = provider_detail::FutureElement<T>;

  FutureProvider(std::string_view name, Create create, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, std::move(create), lifetime) {}
  FutureProvider(std::string_view name, const MustOverride& must, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, failing(provider_detail::throwing<int>(must, name)), lifetime) {}

  Override overrideWithValue(Data value) const { return this->overrideWith(constant(std::move(value))); }

  static Create constant(Data value) {
    return [value = std::move(value)](Ref) -> QCoro::Task<T> {
      if constexpr (std::is_void_v<T>) {
        co_return;
      } else {
        co_return value;
      }
    };
  }
  static std::shared_ptr<Element> makeElement(provider_detail::ContainerCore& core, std::string name, bool keepAlive,
                                              Create create) {
    return std::make_shared<Element>(core, std::move(name), keepAlive, std::move(create));
  }
  template <class Arg>
  static Create bindArg(std::shared_ptr<const FamilyCreate<Arg>> create, Arg arg) {
    return [create = std::move(create), arg = std::move(arg)](Ref ref) { return (*create)(std::move(ref), arg); };
  }
  using Base::makeElement;

 private:
  static Create failing(std::function<int(Ref)> thrower) {
    return [thrower](Ref ref) -> QCoro::Task<T> {
      thrower(std::move(ref));
      throw ProviderException("unreachable");
    };
  }
};

template <class F>
FutureProvider(std::string_view, F, Lifetime = Lifetime::AutoDispose)
    -> FutureProvider<typename std::invoke_result_t<F&, Ref>::value_type>;
template <class F>
FutureProvider(const char*, F, Lifetime = Lifetime::AutoDispose)
    -> FutureProvider<typename std::invoke_result_t<F&, Ref>::value_type>;

// The latest event of a Stream<T>: AsyncValue<T>, loading until the first
// event; a rebuild cancels the old subscription and keeps the last value
// until the new stream emits.
template <class T>
class StreamProvider : public provider_detail::Definition<StreamProvider<T>, std::function<Stream<T>(Ref)>> {
  using Base = provider_detail::Definition<StreamProvider<T>, std::function<Stream<T>(Ref)>>;

 public:
  using Value = AsyncValue<T>;
  using Create = std::function<Stream<T>(Ref)>;
  template <class Arg>
  using FamilyCreate = std::function<Stream<T>(Ref, const Arg&)>;
  using Element = provider_detail::StreamElement<T>;

  StreamProvider(std::string_view name, Create create, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, std::move(create), lifetime) {}
  StreamProvider(std::string_view name, const MustOverride& must, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, failing(provider_detail::throwing<int>(must, name)), lifetime) {}

  Override overrideWithValue(T value) const { return this->overrideWith(constant(std::move(value))); }

  static Create constant(T value) {
    return [value = std::move(value)](Ref) {
      return Stream<T>::fromSubscribe([value](StreamSink<T> sink) { sink.add(value); });
    };
  }
  static std::shared_ptr<Element> makeElement(provider_detail::ContainerCore& core, std::string name, bool keepAlive,
                                              Create create) {
    return std::make_shared<Element>(core, std::move(name), keepAlive, std::move(create));
  }
  template <class Arg>
  static Create bindArg(std::shared_ptr<const FamilyCreate<Arg>> create, Arg arg) {
    return [create = std::move(create), arg = std::move(arg)](Ref ref) { return (*create)(std::move(ref), arg); };
  }
  using Base::makeElement;

 private:
  static Create failing(std::function<int(Ref)> thrower) {
    return [thrower](Ref ref) -> Stream<T> {
      thrower(std::move(ref));
      return {};
    };
  }
};

template <class F>
StreamProvider(std::string_view, F, Lifetime = Lifetime::AutoDispose)
    -> StreamProvider<typename std::invoke_result_t<F&, Ref>::value_type>;
template <class F>
StreamProvider(const char*, F, Lifetime = Lifetime::AutoDispose)
    -> StreamProvider<typename std::invoke_result_t<F&, Ref>::value_type>;

// An AsyncNotifier subclass; watch/read give AsyncValue<N::Data>.
template <class N>
class AsyncNotifierProvider
    : public provider_detail::Definition<AsyncNotifierProvider<N>, std::function<std::shared_ptr<N>()>> {
  using Base = provider_detail::Definition<AsyncNotifierProvider<N>, std::function<std::shared_ptr<N>()>>;

 public:
  using NotifierType = N;
  using Value = AsyncValue<typename N::Data>;
  using Create = std::function<std::shared_ptr<N>()>;
  template <class Arg>
  using FamilyCreate = std::function<std::shared_ptr<N>(const Arg&)>;
  using Element = provider_detail::AsyncNotifierElement<N>;

  explicit AsyncNotifierProvider(std::string_view name, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, [] { return std::make_shared<N>(); }, lifetime) {}
  AsyncNotifierProvider(std::string_view name, Create factory, Lifetime lifetime = Lifetime::AutoDispose)
      : Base(name, std::move(factory), lifetime) {}

  static std::shared_ptr<Element> makeElement(provider_detail::ContainerCore& core, std::string name, bool keepAlive,
                                              Create create) {
    return std::make_shared<Element>(core, std::move(name), keepAlive, std::move(create));
  }
  template <class Arg>
  static Create bindArg(std::shared_ptr<const FamilyCreate<Arg>> create, Arg arg) {
    return [create = std::move(create), arg = std::move(arg)] { return (*create)(arg); };
  }
  using Base::makeElement;
};

// ---------------------------------------------------------------------------
// Families: one provider per argument value (hashable, ==), each cached
// while alive: `taggedLoggerProvider("启动")` is a FamilyMember usable
// wherever a provider is. K names the kind (Provider<T>, FutureProvider<T>,
// ...); the create function takes the argument after the Ref.

namespace provider_detail {
template <class K>
struct NotifierTypeOf {};
template <class K>
  requires requires { typename K::NotifierType; }
struct NotifierTypeOf<K> {
  using NotifierType = typename K::NotifierType;
};
}  // namespace provider_detail

template <class K, class Arg>
class FamilyMember : public provider_detail::NotifierTypeOf<K> {
 public:
  using Value = typename K::Value;
  using Element = typename K::Element;
  using ArgType = Arg;

  const Arg& arg() const { return arg_; }
  const Family<K, Arg>& family() const { return *family_; }

  Override overrideWith(typename K::Create create) const {
    return Override(std::make_shared<provider_detail::MemberOverride<K, Arg>>(*family_, arg_, std::move(create)));
  }
  template <class U>
  Override overrideWithValue(U&& value) const
    requires requires { K::constant(std::forward<U>(value)); }
  {
    return overrideWith(K::constant(std::forward<U>(value)));
  }

  const void* providerOrigin() const { return family_; }
  std::string providerName() const { return family_->memberName(arg_); }
  std::shared_ptr<Element> makeElement(provider_detail::ContainerCore& core) const {
    return K::makeElement(core, providerName(), family_->keepAlive(), K::template bindArg<Arg>(family_->create_, arg_));
  }

 private:
  friend class Family<K, Arg>;
  FamilyMember(const Family<K, Arg>* family, Arg arg) : family_(family), arg_(std::move(arg)) {}
  const Family<K, Arg>* family_;
  Arg arg_;
};

template <class K, class Arg>
class Family {
 public:
  using Member = FamilyMember<K, Arg>;
  using Create = typename K::template FamilyCreate<Arg>;

  Family(std::string_view name, Create create, Lifetime lifetime = Lifetime::AutoDispose)
      : name_(name), create_(std::make_shared<const Create>(std::move(create))), lifetime_(lifetime) {}
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  Member operator()(Arg arg) const { return Member(this, std::move(arg)); }

  // Replaces every member's create function.
  Override overrideWith(Create create) const {
    return Override(std::make_shared<provider_detail::FamilyOverride<K, Arg>>(*this, std::move(create)));
  }

  std::string_view name() const { return name_; }
  std::string memberName(const Arg& arg) const {
    return std::string(name_) + "(" + provider_detail::describeArg(arg) + ")";
  }
  bool keepAlive() const { return lifetime_ == Lifetime::KeepAlive; }

 private:
  friend class FamilyMember<K, Arg>;
  std::string_view name_;
  std::shared_ptr<const Create> create_;
  Lifetime lifetime_;
};

template <class T, class Arg>
using ProviderFamily = Family<Provider<T>, Arg>;
template <class T, class Arg>
using FutureProviderFamily = Family<FutureProvider<T>, Arg>;
template <class T, class Arg>
using StreamProviderFamily = Family<StreamProvider<T>, Arg>;
template <class N, class Arg>
using NotifierProviderFamily = Family<NotifierProvider<N>, Arg>;
template <class N, class Arg>
using AsyncNotifierProviderFamily = Family<AsyncNotifierProvider<N>, Arg>;

// ---------------------------------------------------------------------------
// The container: one scope of provider state. Start-up creates the root
// with its overrides; tests make their own (or child scopes).

class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<Override> overrides = {});
  // A child scope; it must be destroyed before its parent.
  ProviderContainer(ProviderContainer& parent, std::vector<Override> overrides);
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  // The current value (a copy); a sync provider's error is rethrown.
  template <class P>
  typename P::Value read(const P& provider) {
    return core_->scheduler().run([&] {
      auto element = provider_detail::resolve(*core_, provider);
      element->ensureFresh();
      return element->valueOrThrow();
    });
  }

  // The notifier object. It stays usable while held, but once its provider
  // is disposed it is detached (setState is then ignored).
  template <class P>
  std::shared_ptr<typename P::NotifierType> notifier(const P& provider) {
    return core_->scheduler().run([&] {
      auto element = provider_detail::resolve(*core_, provider);
      element->ensureFresh();
      return element->notifierOrThrow();
    });
  }

  // onChange(const V* previous, const V& next) or onChange(const V& next),
  // called after every change while the subscription lives.
  template <class P, class F>
  [[nodiscard]] ProviderSubscription listen(const P& provider, F&& onChange, ListenOptions options = {}) {
    return core_->scheduler().run([&] {
      return ProviderSubscription(provider_detail::attachListener(*core_, provider, std::forward<F>(onChange), options));
    });
  }

  // Rebuilds at once when listened to, else on the next read.
  template <class P>
  void invalidate(const P& provider) {
    core_->scheduler().run([&] {
      if (auto element = provider_detail::findExisting(*core_, provider)) element->invalidate();
    });
  }
  template <class K, class Arg>
  void invalidate(const Family<K, Arg>& family) {
    core_->scheduler().run([&] {
      std::vector<std::shared_ptr<provider_detail::ElementBase>> members;
      for (provider_detail::ContainerCore* core = core_.get(); core; core = core->parent()) {
        if (auto* table = core->findFamily(&family)) table->collect(members);
      }
      for (auto& member : members) member->invalidate();
    });
  }

  template <class P>
  typename P::Value refresh(const P& provider) {
    return core_->scheduler().run([&] {
      invalidate(provider);
      return read(provider);
    });
  }

  // The first value of an async provider that is not loading: its data, or
  // its error thrown. Keeps the provider alive while waiting.
  template <class P>
  QCoro::Task<typename P::Value::value_type> future(const P& provider) {
    return provider_detail::awaitWaiter(provider_detail::startWaiting(*core_, provider), provider.providerName());
  }

  // Whether the provider currently has state in this scope or an ancestor.
  template <class P>
  bool contains(const P& provider) const {
    auto element = provider_detail::findExisting(*core_, provider);
    return element && !element->disposed();
  }

 private:
  std::shared_ptr<provider_detail::Scheduler> scheduler_;
  std::unique_ptr<provider_detail::ContainerCore> core_;
};

// ---------------------------------------------------------------------------
// Ref templates

template <class P>
const typename P::Value& Ref::watch(const P& provider) {
  auto self = current("watch");
  return *self->scheduler().run([&] {
    auto dependency = provider_detail::resolve(*self->core(), provider);
    dependency->ensureFresh();
    self->addWatch(*dependency);
    return &dependency->valueOrThrow();
  });
}

template <class P>
typename P::Value Ref::read(const P& provider) {
  auto self = alive("read");
  return self->scheduler().run([&] {
    auto element = provider_detail::resolve(*self->core(), provider);
    element->ensureFresh();
    return element->valueOrThrow();
  });
}

template <class P>
std::shared_ptr<typename P::NotifierType> Ref::notifier(const P& provider) {
  auto self = alive("notifier");
  return self->scheduler().run([&] {
    auto element = provider_detail::resolve(*self->core(), provider);
    element->ensureFresh();
    return element->notifierOrThrow();
  });
}

template <class P, class F>
void Ref::listen(const P& provider, F&& onChange, ListenOptions options) {
  auto self = current("listen");
  self->scheduler().run([&] {
    self->addOwnedListener(provider_detail::attachListener(*self->core(), provider, std::forward<F>(onChange), options));
  });
}

template <class P>
QCoro::Task<typename P::Value::value_type> Ref::watchFuture(const P& provider) {
  auto self = current("watchFuture");
  self->scheduler().run([&] {
    auto dependency = provider_detail::resolve(*self->core(), provider);
    dependency->ensureFresh();
    self->addWatch(*dependency);
    if (dependency->valueOrThrow().isLoading()) dependency->awaitedBy(self->weak_from_this(), self->generation());
  });
  return future(provider);
}

template <class P>
QCoro::Task<typename P::Value::value_type> Ref::future(const P& provider) {
  auto self = alive("future");
  return provider_detail::awaitWaiter(provider_detail::startWaiting(*self->core(), provider), provider.providerName());
}

template <class P>
void Ref::invalidate(const P& provider) {
  auto self = alive("invalidate");
  self->scheduler().run([&] {
    if (auto element = provider_detail::findExisting(*self->core(), provider)) element->invalidate();
  });
}

}  // namespace cindral
