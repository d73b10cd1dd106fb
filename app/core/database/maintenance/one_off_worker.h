#pragma once
// Runs one long piece of file work on a thread of its own, made for it and
// gone after it, and lets the UI thread await its plain result. The work
// gets copies of its inputs and shares nothing with the UI thread; it must
// not throw (it returns its error inside the result).

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <functional>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace cindral::db {

template <class R>
QCoro::Task<R> runOnOneOffWorker(std::function<R()> work) {
  auto promise = std::make_shared<QPromise<R>>();
  QFuture<R> future = promise->future();
  promise->start();
  QThread* thread = QThread::create([promise, work = std::move(work)] {
    promise->addResult(work());
    promise->finish();
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  R result = co_await future;
  co_return result;
}

}  // namespace cindral::db
