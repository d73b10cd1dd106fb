/*
 * Drives the untyped half of the provider graph: when elements rebuild, when listeners hear of it
 * and when state is released. A change raises an element's version and marks its dependants for
 * checking; the pull side, ensureFresh, later compares versions and rebuilds where they differ.
 * The Scheduler brackets these operations with a depth counter and does the deferred rebuilds,
 * callbacks and disposals once the outermost one ends. ContainerCore owns the elements and the
 * overrides of one scope, and the handles at the end reach elements through weak pointers or
 * listener nodes, so that they can notice when an element has gone.
 */
#include "core/providers/providers.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <unordered_set>

namespace cindral {
namespace provider_detail {

namespace {

// Rethrowing is the portable way to look inside an exception_ptr. The pointer must not be null,
// since std::rethrow_exception requires a real exception.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

// Building the text can itself throw, for instance on allocation. That is swallowed here, because
// several callers are noexcept or run in a destructor, where an escaping exception would end the
// program.
void reportDroppedError(std::exception_ptr error, const std::string& where) noexcept {
  try {
    qWarning("providers: %s: %s", where.c_str(), describe(error).c_str());
  } catch (...) {
  }
}

void detachListener(const std::shared_ptr<ListenerNode>& node) noexcept {
  if (!node) return;
  // Cleared before entering the scheduler: leaving it may deliver notifications already queued for
  // this node, and they check this flag before calling back.
  node->active = false;
  ElementBase* element = node->element;
  if (!element) return;
  try {
    element->scheduler().run([&] { element->removeListener(node.get()); });
  } catch (...) {
    reportDroppedError(std::current_exception(), "listener");
  }
}

// ---------------------------------------------------------------------------
// Scheduler

Scheduler::Scheduler() : owner_(QThread::currentThread()), postTarget_(new QObject) {}

Scheduler::~Scheduler() { delete postTarget_; }

void Scheduler::enter() {
  Q_ASSERT_X(QThread::currentThread() == owner_, "ProviderContainer", "used off the thread that created it");
  ++depth_;
}

// A nested operation, such as a read inside a build, takes the depth from 1 to 2 and back to 1, so
// nothing drains until the outer one takes it to 0. That is what keeps listeners out of a
// half-finished build.
void Scheduler::leave() {
  if (--depth_ == 0) drain();
}

// Called from the guard's destructor in run() while an exception is already unwinding. A second
// one leaving here would terminate the program, so what a listener throws is reported instead.
void Scheduler::leaveAfterError() noexcept {
  if (--depth_ != 0) return;
  try {
    drain();
  } catch (...) {
    reportDroppedError(std::current_exception(), "listener");
  }
}

void Scheduler::queue(std::function<void()> notification) { notifications_.push_back(std::move(notification)); }

void Scheduler::flushLater(std::weak_ptr<ElementBase> element) { flush_.push_back(std::move(element)); }

void Scheduler::disposeLater(std::weak_ptr<ElementBase> element) {
  disposals_.push_back(std::move(element));
  if (!hasEventLoop() || disposalPosted_) return;
  disposalPosted_ = true;
  // One posted call serves every disposal queued before it runs. postTarget_ is the context
  // object, so deleting it in the destructor also discards a pending call, and the captured this
  // can't outlive the scheduler.
  QMetaObject::invokeMethod(
      postTarget_,
      [this] {
        // Reset before the work, so a disposal queued by the drain that follows can post a new
        // call.
        disposalPosted_ = false;
        try {
          run([this] { processDisposals(); });
        } catch (...) {
          reportDroppedError(std::current_exception(), "listener");
        }
      },
      Qt::QueuedConnection);
}

bool Scheduler::hasEventLoop() const { return QAbstractEventDispatcher::instance(owner_) != nullptr; }

// Rebuilds stale providers that someone listens to, then delivers queued
// notifications, one at a time and in order; what callbacks cause joins the
// same loop. The first exception a callback throws is rethrown at the end.
void Scheduler::drain() {
  // Depth is raised around each step below, so runs nested in a callback don't get here. A run
  // started between steps can, for example when destroying a finished notification closes a
  // subscription it captured; its work is left to the loop already going.
  if (draining_) return;
  draining_ = true;
  std::exception_ptr first;
  for (;;) {
    // Rebuilds come before callbacks on each turn of the loop. If a callback changes a provider,
    // the observed elements it made stale are rebuilt before the next notification is delivered.
    if (!flush_.empty()) {
      std::shared_ptr<ElementBase> element = flush_.front().lock();
      flush_.pop_front();
      if (element && !element->disposed() && element->observed()) {
        ++depth_;
        try {
          element->ensureFresh();
        } catch (...) {
          if (!first) first = std::current_exception();
        }
        --depth_;
      }
      continue;
    }
    if (!notifications_.empty()) {
      std::function<void()> notification = std::move(notifications_.front());
      notifications_.pop_front();
      ++depth_;
      try {
        notification();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
      --depth_;
      continue;
    }
    if (!disposals_.empty() && !hasEventLoop()) {
      ++depth_;
      processDisposals();
      --depth_;
      continue;
    }
    break;
  }
  draining_ = false;
  if (first) std::rethrow_exception(first);
}

void Scheduler::processDisposals() noexcept {
  while (!disposals_.empty()) {
    // Taken out as a batch because disposing an element can queue the providers it watched, which
    // the outer loop then picks up. disposeIfUnused checks again, since an element may have gained
    // a user after it was queued.
    std::vector<std::weak_ptr<ElementBase>> batch = std::move(disposals_);
    disposals_.clear();
    for (auto& weak : batch) {
      if (auto element = weak.lock()) element->disposeIfUnused();
    }
  }
}

// ---------------------------------------------------------------------------
// ElementBase

ElementBase::ElementBase(ContainerCore& core, std::string name, bool keepAlive)
    : core_(&core), name_(std::move(name)), keepAlive_(keepAlive) {}

ElementBase::~ElementBase() = default;

Scheduler& ElementBase::scheduler() const { return core_->scheduler(); }

Ref ElementBase::makeRef() { return Ref(weak_from_this(), generation_); }

// Generation 0 can't be mistaken for a build: rebuild() increments the counter before building, so
// the first build already has number 1.
Ref ElementBase::makeElementRef() { return Ref(weak_from_this(), 0); }

// Check means that something upstream may have changed. Dependencies are refreshed in the order
// they were watched until one has a version other than the recorded one. If version 3 was recorded
// and the dependency recomputes to an equal value, it stays at 3 and this element becomes Clean
// without a rebuild; at 4 it rebuilds. An element under construction is not Clean, so re-entering
// it reaches the cycle error.
void ElementBase::ensureFresh() {
  if (status_ == Status::Clean) return;
  if (building_) throwCycleFromStack();
  if (status_ == Status::Disposed) throw ProviderException(name_ + " was disposed");
  if (status_ == Status::Check) {
    bool stale = false;
    for (std::size_t i = 0; i < dependencies_.size() && !stale; ++i) {
      const Dependency d = dependencies_[i];
      d.element->ensureFresh();
      stale = d.element->version_ != d.version;
    }
    if (!stale) {
      status_ = Status::Clean;
      return;
    }
  }
  rebuild();
}

void ElementBase::rebuild() {
  auto self = shared_from_this();
  // Raised before the clean-ups, so a Ref from the old build is already stale when they run and
  // can't add watches or listeners to the new one.
  ++generation_;
  runCleanups();
  try {
    beforeRebuild();
  } catch (...) {
    reportDroppedError(std::current_exception(), name_);
  }
  // The old links stay in place during the build. With A and B watched before and A and C now,
  // addWatch takes A out of this list, so A never loses its dependant and isn't queued for
  // disposal; B is left over and is unlinked by Finish.
  std::vector<Dependency> previous = std::move(dependencies_);
  dependencies_.clear();
  previousDependencies_ = &previous;
  building_ = true;
  auto& stack = scheduler().buildStack();
  stack.push_back(this);
  bool differs = false;
  bool completed = false;
  // A destructor, so the stack and flags are restored even if performBuild throws. The element is
  // then left Dirty and the next ensureFresh tries again.
  struct Finish {
    ElementBase* self;
    std::vector<Dependency>& previous;
    std::vector<ElementBase*>& stack;
    bool& completed;
    ~Finish() {
      stack.pop_back();
      self->building_ = false;
      self->previousDependencies_ = nullptr;
      for (const auto& d : previous) d.element->removeDependant(self);
      self->status_ = completed ? Status::Clean : Status::Dirty;
    }
  };
  {
    Finish finish{this, previous, stack, completed};
    differs = performBuild();
    completed = true;
  }
  if (differs) {
    ++version_;
    versionChanged();
    markDependantsStale();
  }
  // A build started by a plain read may have no user afterwards, so it is offered for disposal
  // straight away.
  disposeLaterIfUnused();
}

void ElementBase::throwCycleFromStack() const {
  const auto& stack = core_->scheduler().buildStack();
  std::string chain;
  // The chain starts at the first entry for this element: with A, B, C on the stack and B entered
  // again, the message reads B -> C -> B.
  for (auto it = std::find(stack.begin(), stack.end(), this); it != stack.end(); ++it) {
    chain += (*it)->name_ + " -> ";
  }
  chain += name_;
  throw ProviderCycleError("Provider cycle detected: " + chain);
}

// Depth-first search along dependencies. On success path holds the route from this element to the
// target, both included; on failure it is left as it was. The seen set keeps shared dependencies
// from being walked again.
bool ElementBase::findPath(const ElementBase* target, std::vector<const ElementBase*>& path) const {
  std::unordered_set<const ElementBase*> seen;
  std::function<bool(const ElementBase*)> visit = [&](const ElementBase* e) {
    if (!seen.insert(e).second) return false;
    path.push_back(e);
    if (e == target) return true;
    for (const auto& d : e->dependencies_) {
      if (visit(d.element)) return true;
    }
    path.pop_back();
    return false;
  };
  return visit(this);
}

// The caller must have refreshed the dependency, since its present version is recorded as the one
// seen. A repeated watch just updates that number, so the two elements are linked once however
// often a build watches.
void ElementBase::addWatch(ElementBase& dependency) {
  if (&dependency == this) throw ProviderCycleError("Provider cycle detected: " + name_ + " -> " + name_);
  for (auto& d : dependencies_) {
    if (d.element == &dependency) {
      d.version = dependency.version_;
      return;
    }
  }
  if (!building_) {
    // A watch after the synchronous part of a build: the build stack no
    // longer shows the loop, so look for it in the graph.
    std::vector<const ElementBase*> path;
    if (dependency.findPath(this, path)) {
      std::string chain = name_;
      for (const ElementBase* e : path) chain += " -> " + e->name_;
      throw ProviderCycleError("Provider cycle detected: " + chain);
    }
  }
  if (previousDependencies_) {
    auto& previous = *previousDependencies_;
    auto it = std::find_if(previous.begin(), previous.end(), [&](const Dependency& d) { return d.element == &dependency; });
    if (it != previous.end()) {
      previous.erase(it);  // still listed among its dependants
      dependencies_.push_back({&dependency, dependency.version_});
      return;
    }
  }
  dependencies_.push_back({&dependency, dependency.version_});
  dependency.dependants_.push_back(this);
}

// Stopping at anything but Clean means shared dependants are walked once, and an element now
// building is left alone. The mark is Check, not Dirty, because the upstream value may turn out
// equal.
void ElementBase::markStale() {
  if (status_ != Status::Clean) return;
  status_ = Status::Check;
  if (!listeners_.empty()) scheduler().flushLater(weak_from_this());
  markDependantsStale();
}

void ElementBase::markDependantsStale() {
  for (ElementBase* d : dependants_) d->markStale();
}

// Dirty skips the version comparison and forces a rebuild. From Check the dependants have been
// marked already, so they are marked here just when the element was Clean.
void ElementBase::invalidate() {
  if (status_ == Status::Disposed || status_ == Status::Unbuilt || building_) return;
  const bool wasClean = status_ == Status::Clean;
  status_ = Status::Dirty;
  if (!listeners_.empty()) scheduler().flushLater(weak_from_this());
  if (wasClean) markDependantsStale();
}

// The version must rise before versionChanged, where an async element acknowledges its waiting
// dependants. If a watchFuture recorded version 1 while loading and the value arrives as version
// 2, the record becomes 2; the dependant is still marked Check, but 2 equals 2 and it doesn't
// rebuild.
void ElementBase::changed() {
  ++version_;
  versionChanged();
  markDependantsStale();
}

void ElementBase::acknowledge(const ElementBase& dependency, std::uint64_t generation) {
  if (generation != generation_ || disposed()) return;
  for (auto& d : dependencies_) {
    if (d.element == &dependency) d.version = dependency.version_;
  }
}

void ElementBase::addListener(std::shared_ptr<ListenerNode> node) {
  node->element = this;
  node->active = true;
  listeners_.push_back(std::move(node));
}

// A queued notification holds its own reference to the node, so erasing it from the list isn't
// enough; clearing active is what silences it.
void ElementBase::removeListener(ListenerNode* node) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& n) { return n.get() == node; });
  if (it == listeners_.end()) return;
  (*it)->active = false;
  (*it)->element = nullptr;
  listeners_.erase(it);
  disposeLaterIfUnused();
}

void ElementBase::addOwnedListener(std::shared_ptr<ListenerNode> node) { ownedListeners_.push_back(std::move(node)); }

void ElementBase::addDisposeCallback(std::function<void()> callback) { cleanups_.push_back(std::move(callback)); }

std::uint64_t ElementBase::openKeepAliveLink() {
  ++keepAliveLinks_;
  return keepAliveEpoch_;
}

// Each rebuild zeroes the count and advances the epoch. A link opened in epoch 2 and closed in
// epoch 3 is therefore ignored, and can't release a link that the newer build opened.
void ElementBase::closeKeepAliveLink(std::uint64_t epoch) {
  if (epoch != keepAliveEpoch_ || keepAliveLinks_ == 0 || disposed()) return;
  --keepAliveLinks_;
  disposeLaterIfUnused();
}

// What the last build set up: its listeners of other providers, keep-alive
// links and onDispose callbacks (in registration order).
void ElementBase::runCleanups() {
  keepAliveLinks_ = 0;
  ++keepAliveEpoch_;
  // Both lists are moved out before they are walked, because a callback may register new entries
  // and would otherwise change the vector under the loop.
  auto owned = std::move(ownedListeners_);
  ownedListeners_.clear();
  for (auto& node : owned) {
    if (node->element) node->element->removeListener(node.get());
  }
  auto callbacks = std::move(cleanups_);
  cleanups_.clear();
  for (auto& callback : callbacks) {
    try {
      callback();
    } catch (...) {
      reportDroppedError(std::current_exception(), name_ + " onDispose");
    }
  }
}

void ElementBase::removeDependant(ElementBase* dependant) {
  auto it = std::find(dependants_.begin(), dependants_.end(), dependant);
  if (it == dependants_.end()) return;
  dependants_.erase(it);
  disposeLaterIfUnused();
}

bool ElementBase::canAutoDispose() const {
  return status_ != Status::Disposed && !keepAlive_ && keepAliveLinks_ == 0 && listeners_.empty() &&
         dependants_.empty() && !building_;
}

void ElementBase::disposeLaterIfUnused() {
  if (canAutoDispose() && !core_->tearingDown()) scheduler().disposeLater(weak_from_this());
}

void ElementBase::disposeIfUnused() {
  if (canAutoDispose()) dispose();
}

// The status changes first, so a nested call returns at once and clean-ups find the element
// already disposed. The local self keeps it alive after its table entry, possibly the last other
// owner, is erased at the end.
void ElementBase::dispose(std::vector<std::coroutine_handle<>>* resumeLater) {
  if (status_ == Status::Disposed) return;
  auto self = shared_from_this();
  status_ = Status::Disposed;
  ++generation_;
  runCleanups();
  try {
    releaseValue();
  } catch (...) {
    reportDroppedError(std::current_exception(), name_);
  }
  std::vector<std::coroutine_handle<>> unused;
  auto listeners = std::move(listeners_);
  listeners_.clear();
  for (auto& node : listeners) {
    node->active = false;
    node->element = nullptr;
    node->detached(resumeLater ? *resumeLater : unused);
  }
  auto dependencies = std::move(dependencies_);
  dependencies_.clear();
  // Dropping these links may leave a dependency without users, which then queues its own disposal;
  // a chain of providers is released link by link this way.
  for (const auto& d : dependencies) d.element->removeDependant(this);
  for (ElementBase* d : dependants_) {  // only when a teardown must force it
    std::erase_if(d->dependencies_, [this](const Dependency& dep) { return dep.element == this; });
  }
  dependants_.clear();
  eraseFromTables();
}

void ElementBase::eraseFromTables() {
  if (table_) {
    // The slot is cleared before the erase, so a second call finds nothing to do.
    FamilyTableBase* table = std::exchange(table_, nullptr);
    table->erase(tableKey_);
  } else if (origin_) {
    core_->erasePlain(std::exchange(origin_, nullptr));
  }
}

// ---------------------------------------------------------------------------
// ContainerCore

ContainerCore::ContainerCore(std::shared_ptr<Scheduler> scheduler, ContainerCore* parent,
                             std::vector<Override> overrides)
    : scheduler_(std::move(scheduler)), parent_(parent) {
  overrides_.reserve(overrides.size());
  for (auto& o : overrides) overrides_.push_back(std::move(o.impl_));
}

ContainerCore::~ContainerCore() {
  if (!tearingDown_) teardown();
}

std::shared_ptr<ElementBase> ContainerCore::findPlain(const void* origin) const {
  auto it = plain_.find(origin);
  return it == plain_.end() ? nullptr : it->second;
}

void ContainerCore::insertPlain(const void* origin, std::shared_ptr<ElementBase> element) {
  element->bindPlainSlot(origin);
  plain_[origin] = std::move(element);
}

FamilyTableBase* ContainerCore::findFamily(const void* origin) const {
  auto it = families_.find(origin);
  return it == families_.end() ? nullptr : it->second.get();
}

// The comparison with >= settles ties in favour of the later entry. A family override (rank 1)
// after a member override (rank 2) doesn't replace it, while a second member override for the same
// argument does.
const OverrideBase* ContainerCore::findOverride(const void* origin, const void* arg) const {
  const OverrideBase* best = nullptr;
  int bestRank = 0;
  for (const auto& o : overrides_) {
    if (o->origin() != origin) continue;
    const int rank = o->rank(arg);
    if (rank > 0 && rank >= bestRank) {
      best = o.get();
      bestRank = rank;
    }
  }
  return best;
}

// Each pass disposes elements without dependants, which frees the ones they watched for the same
// or a later pass. The flag set first stops these from also being queued with the scheduler, and
// the local list keeps them alive while the tables shrink. Waiting coroutines are handed back, not
// resumed, because the graph is still half dismantled.
std::vector<std::coroutine_handle<>> ContainerCore::teardown() {
  tearingDown_ = true;
  std::vector<std::shared_ptr<ElementBase>> all;
  for (const auto& [origin, element] : plain_) all.push_back(element);
  for (const auto& [origin, table] : families_) table->collect(all);
  std::vector<std::coroutine_handle<>> resumes;
  while (!all.empty()) {
    bool progress = false;
    for (auto it = all.begin(); it != all.end();) {
      if ((*it)->disposed()) {
        it = all.erase(it);
      } else if ((*it)->dependants_.empty()) {
        (*it)->dispose(&resumes);
        it = all.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (!progress) {  // dependants in a scope that outlived this one
      for (auto& element : all) element->dispose(&resumes);
      break;
    }
  }
  plain_.clear();
  families_.clear();
  return resumes;
}

}  // namespace provider_detail

// ---------------------------------------------------------------------------
// Public handles

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
    : scheduler_(std::make_shared<provider_detail::Scheduler>()),
      core_(std::make_unique<provider_detail::ContainerCore>(scheduler_, nullptr, std::move(overrides))) {}

ProviderContainer::ProviderContainer(ProviderContainer& parent, std::vector<Override> overrides)
    : scheduler_(parent.scheduler_),
      core_(std::make_unique<provider_detail::ContainerCore>(scheduler_, parent.core_.get(), std::move(overrides))) {}

ProviderContainer::~ProviderContainer() {
  std::vector<std::coroutine_handle<>> resumes;
  try {
    scheduler_->run([&] { resumes = core_->teardown(); });
  } catch (...) {
    provider_detail::reportDroppedError(std::current_exception(), "teardown");
  }
  // Resuming comes last because a woken coroutine can run arbitrary code, which should find this
  // container's state fully released and not partly torn down.
  core_.reset();
  scheduler_.reset();
  // Waiters learn that their provider is gone; they throw from their co_await.
  for (auto handle : resumes) handle.resume();
}

ProviderSubscription& ProviderSubscription::operator=(ProviderSubscription&& o) noexcept {
  if (this != &o) {
    close();
    node_ = std::move(o.node_);
  }
  return *this;
}

void ProviderSubscription::close() noexcept {
  if (auto node = std::exchange(node_, nullptr)) provider_detail::detachListener(node);
}

bool ProviderSubscription::active() const { return node_ && node_->element; }

void KeepAliveLink::close() {
  if (auto element = std::exchange(element_, {}).lock()) {
    element->scheduler().run([&] { element->closeKeepAliveLink(epoch_); });
  }
}

std::shared_ptr<provider_detail::ElementBase> Ref::alive(const char* what) const {
  auto element = element_.lock();
  if (!element || element->disposed()) {
    throw ProviderException(std::string("Ref::") + what + " used after its provider was disposed");
  }
  return element;
}

// Stricter than alive(): the build that received the Ref must still be the latest one. A Ref from
// build 2 throws here once build 3 has begun, while a notifier's Ref, with generation 0, stays
// valid across rebuilds.
std::shared_ptr<provider_detail::ElementBase> Ref::current(const char* what) const {
  auto element = alive(what);
  if (generation_ != 0 && generation_ != element->generation()) {
    throw ProviderException(std::string("Ref::") + what + " used by a superseded build of " + element->name());
  }
  return element;
}

void Ref::invalidateSelf() {
  auto element = current("invalidateSelf");
  element->scheduler().run([&] { element->invalidate(); });
}

// A coroutine may acquire a resource after its build was superseded. Running the callback at once
// releases that resource, where storing it would tie it to a newer build or lose it.
void Ref::onDispose(std::function<void()> callback) {
  auto element = element_.lock();
  if (!element || element->disposed() || (generation_ != 0 && generation_ != element->generation())) {
    callback();  // that build is already over
    return;
  }
  element->addDisposeCallback(std::move(callback));
}

KeepAliveLink Ref::keepAlive() {
  auto element = current("keepAlive");
  return KeepAliveLink(element, element->openKeepAliveLink());
}

bool Ref::mounted() const {
  auto element = element_.lock();
  return element && !element->disposed() && (generation_ == 0 || generation_ == element->generation());
}

}  // namespace cindral
