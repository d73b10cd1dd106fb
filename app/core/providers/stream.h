#pragma once
// Stream<T>: a sequence of events (data, errors, one final "done") delivered
// synchronously on the thread that produces them.
//
// Two sources make one:
//   StreamController<T> - broadcast: every add() goes to the listeners attached
//     at that moment; a late listener sees only later events (log records,
//     connectivity changes).
//   Stream<T>::fromSubscribe(fn) - cold: each listen() calls fn with a sink of
//     its own and gets a private run (a database query that re-runs when its
//     tables change); fn returns the function that stops that run on cancel.
//
// listen() returns a StreamSubscription that cancels on destruction, so a
// discarded result cancels at once. Errors do not end a stream; done does.
// Listeners may cancel (themselves or others) from inside a callback.
//
// Only the standard library is included, so producers need not pull in the
// provider container.

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace cindral {

template <class T>
class Stream;
template <class T>
class StreamController;

namespace stream_detail {

class SubscriptionState {
 public:
  virtual ~SubscriptionState() = default;
  virtual void cancel() = 0;
  bool active = true;
};

template <class T>
class Listener final : public SubscriptionState {
 public:
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
  std::function<void()> canceller;  // cold sources: stops the producer

  void cancel() override {
    if (!active) return;
    active = false;
    // Callbacks stay alive: cancel may be called from inside one of them.
    if (auto stop = std::exchange(canceller, nullptr)) stop();
  }
  void data(const T& value) {
    if (active && onData) onData(value);
  }
  void error(std::exception_ptr e) {
    if (active && onError) onError(e);
  }
  void done() {
    if (!active) return;
    active = false;
    canceller = nullptr;  // the producer ended by itself
    if (onDone) onDone();
  }
};

template <class T>
class Source {
 public:
  virtual ~Source() = default;
  virtual void attach(const std::shared_ptr<Listener<T>>& listener) = 0;
};

template <class T>
class BroadcastState final : public Source<T> {
 public:
  void attach(const std::shared_ptr<Listener<T>>& listener) override {
    if (closed_) {
      listener->done();
      return;
    }
    prune();
    listeners_.push_back(listener);
  }
  template <class F>
  void each(F&& f) {
    prune();
    auto current = listeners_;  // callbacks may attach or cancel
    for (auto& l : current) f(*l);
  }
  void close() {
    if (closed_) return;
    closed_ = true;
    auto current = std::move(listeners_);
    listeners_.clear();
    for (auto& l : current) l->done();
  }
  bool closed() const { return closed_; }
  bool hasListener() const {
    return std::any_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->active; });
  }

 private:
  void prune() {
    std::erase_if(listeners_, [](const auto& l) { return !l->active; });
  }
  std::vector<std::shared_ptr<Listener<T>>> listeners_;
  bool closed_ = false;
};

}  // namespace stream_detail

// Cancels on destruction; move-only.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::shared_ptr<stream_detail::SubscriptionState> state) : state_(std::move(state)) {}
  StreamSubscription(StreamSubscription&& o) noexcept = default;
  StreamSubscription& operator=(StreamSubscription&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  StreamSubscription(const StreamSubscription&) = delete;
  StreamSubscription& operator=(const StreamSubscription&) = delete;
  ~StreamSubscription() { cancel(); }

  void cancel() {
    if (auto s = std::exchange(state_, nullptr)) s->cancel();
  }
  // False after cancel and after the stream ended.
  bool active() const { return state_ && state_->active; }

 private:
  std::shared_ptr<stream_detail::SubscriptionState> state_;
};

// The producer's end of one cold subscription. Calls after cancel or close
// are ignored, so a producer may keep a sink until its canceller runs.
template <class T>
class StreamSink {
 public:
  explicit StreamSink(std::shared_ptr<stream_detail::Listener<T>> listener) : listener_(std::move(listener)) {}
  void add(const T& value) const { listener_->data(value); }
  void addError(std::exception_ptr error) const { listener_->error(error); }
  void close() const { listener_->done(); }
  bool isActive() const { return listener_->active; }

 private:
  std::shared_ptr<stream_detail::Listener<T>> listener_;
};

template <class T>
class Stream {
 public:
  using value_type = T;
  using DataHandler = std::function<void(const T&)>;
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  using DoneHandler = std::function<void()>;

  // An empty stream: a listener gets done at once.
  Stream() = default;

  // subscribe(StreamSink<T>) runs once per listen() and returns a callable
  // that stops that run (or nothing, for a run that needs no stopping).
  template <class F>
  static Stream fromSubscribe(F subscribe) {
    using Result = std::invoke_result_t<F&, StreamSink<T>>;
    std::function<std::function<void()>(StreamSink<T>)> fn;
    if constexpr (std::is_void_v<Result>) {
      fn = [s = std::move(subscribe)](StreamSink<T> sink) mutable -> std::function<void()> {
        s(std::move(sink));
        return {};
      };
    } else {
      fn = [s = std::move(subscribe)](StreamSink<T> sink) mutable -> std::function<void()> {
        return std::function<void()>(s(std::move(sink)));
      };
    }
    return Stream(std::make_shared<Cold>(std::move(fn)));
  }

  [[nodiscard]] StreamSubscription listen(DataHandler onData, ErrorHandler onError = {},
                                          DoneHandler onDone = {}) const {
    auto listener = std::make_shared<stream_detail::Listener<T>>();
    listener->onData = std::move(onData);
    listener->onError = std::move(onError);
    listener->onDone = std::move(onDone);
    if (source_) {
      source_->attach(listener);
    } else {
      listener->done();
    }
    return StreamSubscription(listener);
  }

  // A cold stream of f(event); an exception thrown by f becomes an error event.
  template <class F>
  auto map(F f) const {
    using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
    auto fn = std::make_shared<F>(std::move(f));
    Stream source = *this;
    return Stream<R>::fromSubscribe([source, fn](StreamSink<R> sink) {
      auto sub = std::make_shared<StreamSubscription>(source.listen(
          [sink, fn](const T& value) {
            try {
              sink.add((*fn)(value));
            } catch (...) {
              sink.addError(std::current_exception());
            }
          },
          [sink](std::exception_ptr e) { sink.addError(e); }, [sink] { sink.close(); }));
      return [sub] { sub->cancel(); };
    });
  }

 private:
  template <class>
  friend class StreamController;

  class Cold final : public stream_detail::Source<T> {
   public:
    explicit Cold(std::function<std::function<void()>(StreamSink<T>)> subscribe) : subscribe_(std::move(subscribe)) {}
    void attach(const std::shared_ptr<stream_detail::Listener<T>>& listener) override {
      std::function<void()> stop;
      try {
        stop = subscribe_(StreamSink<T>(listener));
      } catch (...) {
        listener->error(std::current_exception());
        listener->done();
        return;
      }
      // A run that closed itself during subscribe needs no stopping.
      if (listener->active) listener->canceller = std::move(stop);
    }

   private:
    std::function<std::function<void()>(StreamSink<T>)> subscribe_;
  };

  explicit Stream(std::shared_ptr<stream_detail::Source<T>> source) : source_(std::move(source)) {}
  std::shared_ptr<stream_detail::Source<T>> source_;
};

// Broadcast source. Destroying the controller closes its stream.
template <class T>
class StreamController {
 public:
  StreamController() : state_(std::make_shared<stream_detail::BroadcastState<T>>()) {}
  ~StreamController() { close(); }
  StreamController(const StreamController&) = delete;
  StreamController& operator=(const StreamController&) = delete;

  Stream<T> stream() const { return Stream<T>(state_); }

  void add(const T& value) {
    if (!state_->closed()) state_->each([&](stream_detail::Listener<T>& l) { l.data(value); });
  }
  void addError(std::exception_ptr error) {
    if (!state_->closed()) state_->each([&](stream_detail::Listener<T>& l) { l.error(error); });
  }
  void close() { state_->close(); }
  bool isClosed() const { return state_->closed(); }
  bool hasListener() const { return state_->hasListener(); }

 private:
  std::shared_ptr<stream_detail::BroadcastState<T>> state_;
};

}  // namespace cindral
