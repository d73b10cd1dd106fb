#pragma once
// The widget providers' memos of one kernel result are let go on a worker
// thread. Whoever lets go of a result last destroys it, and the memos of the
// previous result are the last when a new one arrives: freeing a result of
// a long ledger takes the UI thread tens of milliseconds, spent just when
// every widget computes its new value.

#include <QThreadPool>

#include <memory>
#include <utility>

namespace cindral::dashboard {

template <class T, class... Args>
std::shared_ptr<const T> makeReleasedOffUiThread(Args&&... args) {
  return std::shared_ptr<const T>(new T(std::forward<Args>(args)...), [](const T* memo) {
    // Nothing else holds the memo any more, so no reader can meet it.
    if (QThreadPool* pool = QThreadPool::globalInstance()) {
      pool->start([memo] { delete memo; });
    } else {
      delete memo;
    }
  });
}

}  // namespace cindral::dashboard
