/*
 * Pins down how events travel through StreamController, Stream, StreamSink and StreamSubscription.
 * A listener passes callbacks for values, errors and the end of the stream, and these write to
 * locals that the test compares after pushing events. Streams from a controller share each event
 * among whoever is listening at that moment, while fromSubscribe streams start a separate run per
 * listen. Nothing here waits, so the expectations hold only while callbacks run inside add,
 * addError, close or listen itself.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/providers/stream.h"

namespace cindral {
namespace {

// An exception_ptr can only be read by rethrowing it, so it must not be null. Anything not derived
// from std::exception passes on to the caller.
std::string messageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

TEST(StreamTest, BroadcastDeliversInOrderToCurrentListenersOnly) {
  StreamController<int> controller;
  std::vector<std::string> log;
  // Declared ahead of `first` because that lambda captures it by reference; the v == 2 guard
  // delays the cancel until it has been assigned.
  StreamSubscription second;
  auto first = controller.stream().listen([&](const int& v) {
    log.push_back("first " + std::to_string(v));
    if (v == 2) second.cancel();  // cancelling another listener mid-event
  });
  controller.add(1);  // before `second` exists
  second = controller.stream().listen([&](const int& v) { log.push_back("second " + std::to_string(v)); },
                                      {}, [&] { log.push_back("second done"); });
  // `first` cancels `second` while 2 is still being delivered, so `second` logs neither 2 nor, on
  // close, its done line.
  controller.add(2);
  controller.add(3);
  EXPECT_TRUE(controller.hasListener());
  controller.close();
  controller.add(4);
  bool lateDone = false;
  // Listening after close still works: done fires during listen and no earlier value is replayed.
  auto late = controller.stream().listen([&](const int&) { log.push_back("late"); }, {}, [&] { lateDone = true; });

  EXPECT_EQ(log, (std::vector<std::string>{"first 1", "first 2", "first 3"}));
  EXPECT_TRUE(lateDone);
  EXPECT_FALSE(first.active());
  EXPECT_FALSE(controller.hasListener());
}

TEST(StreamTest, ErrorsDoNotEndAStreamAndAListenerMayCancelItself) {
  StreamController<int> controller;
  std::vector<std::string> log;
  StreamSubscription sub;
  // `sub` already exists here so that the lambda can cancel its own subscription. The error
  // between 1 and 2 leaves it active; 2 is logged before the cancel and 3 is lost.
  sub = controller.stream().listen(
      [&](const int& v) {
        log.push_back(std::to_string(v));
        if (v == 2) sub.cancel();
      },
      [&](std::exception_ptr e) { log.push_back("error " + messageOf(e)); });
  controller.add(1);
  controller.addError(std::make_exception_ptr(std::runtime_error("断线")));
  controller.add(2);
  controller.add(3);
  EXPECT_EQ(log, (std::vector<std::string>{"1", "error 断线", "2"}));
  EXPECT_FALSE(controller.hasListener());
}

TEST(StreamTest, ColdStreamRunsOncePerListenAndStopsOnCancel) {
  int runs = 0;
  int stops = 0;
  // Sink copies let the test push values after subscribe has returned; sinks[0] feeds subA's run
  // and sinks[1] feeds subB's.
  std::vector<StreamSink<int>> sinks;
  auto stream = Stream<int>::fromSubscribe([&](StreamSink<int> sink) {
    ++runs;
    sink.add(runs * 10);  // a first result straight away, like a query
    sinks.push_back(sink);
    // This is the run's stop hook, called when the listener cancels before the run has closed.
    return [&] { ++stops; };
  });

  std::vector<int> a, b;
  auto subA = stream.listen([&](const int& v) { a.push_back(v); });
  {
    auto subB = stream.listen([&](const int& v) { b.push_back(v); });
    sinks[1].add(21);
  }  // destroying subB cancels it
  sinks[0].add(11);
  sinks[1].add(22);  // ignored after cancel
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(a, (std::vector<int>{10, 11}));
  EXPECT_EQ(b, (std::vector<int>{20, 21}));

  // A run that ends by itself is not stopped again.
  sinks[0].close();
  subA.cancel();
  EXPECT_EQ(stops, 1);
}

TEST(StreamTest, ColdStreamReportsAThrowingSubscribeAndARunThatEndsAtOnce) {
  // The explicit return type is needed because a body that only throws would be deduced as
  // returning void.
  auto failing = Stream<int>::fromSubscribe([](StreamSink<int>) -> std::function<void()> {
    throw std::runtime_error("数据库未打开");
  });
  std::string error;
  bool done = false;
  auto sub = failing.listen([](const int&) {}, [&](std::exception_ptr e) { error = messageOf(e); }, [&] { done = true; });
  EXPECT_EQ(error, "数据库未打开");
  EXPECT_TRUE(done);

  int stops = 0;
  std::vector<int> got;
  auto once = Stream<int>::fromSubscribe([&](StreamSink<int> sink) {
    sink.add(1);
    // Closing inside subscribe ends the run before its stop hook is even returned, so 2 is dropped
    // and the later cancel leaves stops at 0.
    sink.close();
    sink.add(2);
    return [&] { ++stops; };
  });
  auto onceSub = once.listen([&](const int& v) { got.push_back(v); });
  onceSub.cancel();
  EXPECT_EQ(got, (std::vector<int>{1}));
  EXPECT_EQ(stops, 0);
}

TEST(StreamTest, MapTransformsTurnsThrowsIntoErrorsAndCancelsItsSource) {
  StreamController<int> controller;
  auto mapped = controller.stream().map([](const int& v) {
    if (v < 0) throw std::invalid_argument("负数");
    return std::to_string(v * 2);
  });
  std::vector<std::string> log;
  bool done = false;
  auto sub = mapped.listen([&](const std::string& s) { log.push_back(s); },
                           [&](std::exception_ptr e) { log.push_back("error " + messageOf(e)); }, [&] { done = true; });
  controller.add(1);
  controller.add(-1);
  controller.add(2);
  EXPECT_EQ(log, (std::vector<std::string>{"2", "error 负数", "4"}));
  // Cancelling the mapped subscription also releases the listener on the source, and a cancel does
  // not count as done.
  sub.cancel();
  EXPECT_FALSE(controller.hasListener());
  EXPECT_FALSE(done);

  // The same mapped stream can be listened to again, which attaches to the controller anew.
  auto again = mapped.listen([](const std::string&) {}, {}, [&] { done = true; });
  controller.close();
  EXPECT_TRUE(done);
}

TEST(StreamTest, DestroyingAControllerEndsItsStream) {
  bool done = false;
  // Both outlive the inner block, so done can only come from the controller's destructor.
  StreamSubscription sub;
  Stream<int> stream;
  {
    StreamController<int> controller;
    stream = controller.stream();
    sub = stream.listen([](const int&) {}, {}, [&] { done = true; });
  }
  EXPECT_TRUE(done);
  bool emptyDone = false;
  // A default-constructed stream has no source and reports done during listen.
  auto empty = Stream<int>().listen([](const int&) {}, {}, [&] { emptyDone = true; });
  EXPECT_TRUE(emptyDone);
}

}  // namespace
}  // namespace cindral
