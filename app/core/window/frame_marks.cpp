#include "core/window/frame_marks.h"

#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

namespace cindral {

namespace {

const QString& marksFile() {
  static const QString file = qEnvironmentVariable("CINDRAL_FRAME_MARKS");
  return file;
}

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void writeAt(const QByteArray& name, std::int64_t at) {
  QFile out(marksFile());
  if (!out.open(QIODevice::Append | QIODevice::WriteOnly)) return;
  out.write(name + ' ' + QByteArray::number(at) + '\n');
}

void write(const QByteArray& name) { writeAt(name, steadyNanoseconds()); }

QQuickWindow* programWindow() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(w)) return quick;
  }
  return nullptr;
}

// Runs on the GUI thread once the "numbers" mark is written.
std::function<void()>& onNumbers() {
  static std::function<void()> then;
  return then;
}

void afterMark(const QByteArray& key) {
  if (key != "numbers" || !onNumbers()) return;
  QMetaObject::invokeMethod(qApp, [] {
    if (auto then = std::exchange(onNumbers(), {})) then();
  }, Qt::QueuedConnection);
}

// The last frame the program's window swapped, from any thread.
class FrameClock : public QObject {
 public:
  explicit FrameClock(QQuickWindow* window) : QObject(window) {
    // Direct: a threaded render loop swaps on its own thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
          const std::int64_t now = steadyNanoseconds();
          lastFrame_.store(now);
          if (awaitingFirst_.exchange(false)) firstFrame_.store(now);
        },
        Qt::DirectConnection);
    lastFrame_.store(steadyNanoseconds());
  }
  bool quietFor(int ms) const { return steadyNanoseconds() - lastFrame_.load() > std::int64_t{ms} * 1'000'000; }
  std::int64_t lastFrame() const { return lastFrame_.load(); }
  // The first frame swapped after this call: firstFrame() once awaiting() is false.
  void awaitFirst() { awaitingFirst_.store(true); }
  bool awaiting() const { return awaitingFirst_.load(); }
  std::int64_t firstFrame() const { return firstFrame_.load(); }

 private:
  std::atomic<std::int64_t> lastFrame_{0};
  std::atomic<std::int64_t> firstFrame_{0};
  std::atomic<bool> awaitingFirst_{false};
};

// Taps each entry once the window has been quiet for kQuietMs; a step ends
// when no frame came for kQuietMs after the tap (or after kStepMaxMs).
class FrameWalk : public QObject {
 public:
  static constexpr int kQuietMs = 1'500;
  static constexpr int kStepMaxMs = 60'000;

  FrameWalk(QQuickWindow* window, QStringList ids, std::function<void(const QString&)> tap)
      : QObject(window), window_(window), clock_(new FrameClock(window)), ids_(std::move(ids)), tap_(std::move(tap)) {
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &FrameWalk::check);
    poll_.start();
  }

 private:
  void check() {
    const std::int64_t now = steadyNanoseconds();
    const bool quiet = clock_->quietFor(kQuietMs);
    if (step_ >= 0) {
      const QByteArray id = ids_[step_].toUtf8();
      if (!shown_ && !clock_->awaiting()) {
        shown_ = true;
        writeAt("shown:" + id, clock_->firstFrame());
      }
      const bool overdue = now - tappedAt_ > std::int64_t{kStepMaxMs} * 1'000'000;
      if (!(shown_ && quiet) && !overdue) return;
      writeAt("settled:" + id, shown_ ? clock_->lastFrame() : now);
    } else if (!quiet) {
      return;
    }
    if (++step_ >= ids_.size()) {
      poll_.stop();
      write("walked");
      return;
    }
    shown_ = false;
    tappedAt_ = steadyNanoseconds();
    writeAt("tap:" + ids_[step_].toUtf8(), tappedAt_);
    tap_(ids_[step_]);
    // A frame showing the tap is synced from this thread, after this.
    clock_->awaitFirst();
    if (window_) window_->update();
  }

  QPointer<QQuickWindow> window_;
  FrameClock* clock_;
  QStringList ids_;
  std::function<void(const QString&)> tap_;
  QTimer poll_;
  std::int64_t tappedAt_ = 0;
  int step_ = -1;
  bool shown_ = false;
};

// The visible item of that name drawn last (on top), or none.
QQuickItem* visibleItem(QQuickItem* root, const QString& name) {
  if (!root || !root->isVisible()) return nullptr;
  QQuickItem* found = root->objectName() == name ? root : nullptr;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* inner = visibleItem(child, name)) found = inner;
  }
  return found;
}

// A press and release at the item's centre, as a mouse gives them.
bool clickItem(QQuickWindow* window, QQuickItem* item) {
  if (!window || !item || !item->isEnabled()) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  const QPointF global = window->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
  return true;
}

// What each holdings widget on the dashboard shows, by widget: the import
// walk waits until one of them shows numbers other than before the import.
std::map<QString, std::size_t>& shownNumbers() {
  static std::map<QString, std::size_t> shown;
  return shown;
}

class FrameImport;
QPointer<FrameImport>& runningImport() {
  static QPointer<FrameImport> running;
  return running;
}

// The import as a user goes through it: Transactions, its import button,
// the file dropped on the upload zone, the preview, Import, the
// confirmation, the result, Done, then the dashboard until its holdings
// show the imported rows. Each step waits until the window is quiet, so a
// step's time is its own.
class FrameImport : public QObject {
 public:
  static constexpr int kQuietMs = 1'000;
  static constexpr int kDialogQuietMs = 400;

  FrameImport(QQuickWindow* window, QString file, std::function<void(const QString&)> tap)
      : QObject(window), window_(window), clock_(new FrameClock(window)), file_(std::move(file)), tap_(std::move(tap)) {
    runningImport() = this;
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &FrameImport::check);
    poll_.start();
  }

  // A holdings widget shows other numbers than it did before the import.
  void numbersShown(const QString& widget, std::size_t digest) {
    if (step_ != Step::awaitNumbers || marked_) return;
    const auto before = baseline_.find(widget);
    if (before != baseline_.end() && before->second != digest) markOnce("import:numbers");
  }

 private:
  enum class Step { start, transactions, page, parsed, preview, pressed, confirm, result, awaitNumbers, done };

  QQuickItem* item(const QString& name) const { return window_ ? visibleItem(window_->contentItem(), name) : nullptr; }
  QObject* viewModel() const {
    QQuickItem* page = item(QStringLiteral("ImportPage"));
    return page ? page->property("viewModel").value<QObject*>() : nullptr;
  }
  void markOnce(const char* name) {
    marked_ = true;
    markNextFrame(name);
    // The same frame as the mark's: the step after it waits for it.
    QTimer::singleShot(0, this, [this] {
      clock_->awaitFirst();
      if (window_) window_->update();
    });
  }

  void check() {
    if (!window_) return;
    switch (step_) {
      case Step::start:
        if (!clock_->quietFor(kQuietMs)) return;
        write("import:tap");
        tap_(QStringLiteral("nav.transactions"));
        step_ = Step::transactions;
        return;
      case Step::transactions:
        if (!clock_->quietFor(kDialogQuietMs) || !clickItem(window_, item(QStringLiteral("transactionsImportButton")))) {
          return;
        }
        step_ = Step::page;
        return;
      case Step::page: {
        QObject* vm = viewModel();
        if (!vm || !item(QStringLiteral("importUploadZone")) || !clock_->quietFor(kQuietMs)) return;
        write("import:chosen");
        // As a file dropped from the desktop arrives.
        QMetaObject::invokeMethod(vm, "dropFiles", Q_ARG(QList<QUrl>, QList<QUrl>{QUrl::fromLocalFile(file_)}));
        markNextFrame("import:parsed");
        step_ = Step::parsed;
        return;
      }
      case Step::parsed: {
        QObject* vm = viewModel();
        if (!vm || vm->property("previewLoading").toBool() || vm->property("previewCountsText").toString().isEmpty()) {
          return;
        }
        markNextFrame("import:preview");
        step_ = Step::preview;
        return;
      }
      case Step::preview:
        if (!clock_->quietFor(kQuietMs)) return;
        baseline_ = shownNumbers();
        write("import:pressed");
        if (!clickItem(window_, item(QStringLiteral("importButton")))) {
          write("import:failed");
          step_ = Step::done;
          return;
        }
        step_ = Step::pressed;
        return;
      case Step::pressed:
        if (!item(QStringLiteral("confirmAccept")) || !clock_->quietFor(kDialogQuietMs)) return;
        write("import:confirmed");
        clickItem(window_, item(QStringLiteral("confirmAccept")));
        step_ = Step::confirm;
        return;
      case Step::confirm:
        if (!item(QStringLiteral("importResultDone"))) return;
        markNextFrame("import:result");
        step_ = Step::result;
        return;
      case Step::result:
        if (!clock_->quietFor(kDialogQuietMs)) return;
        clickItem(window_, item(QStringLiteral("importResultDone")));
        write("import:back");
        tap_(QStringLiteral("nav.dashboard"));
        step_ = Step::awaitNumbers;
        // Already shown while the page was away: the dashboard's next frame shows them.
        for (const auto& [widget, digest] : shownNumbers()) numbersShown(widget, digest);
        return;
      case Step::awaitNumbers:
        if (!marked_ || clock_->awaiting() || !clock_->quietFor(kQuietMs)) return;
        write("import:done");
        step_ = Step::done;
        return;
      case Step::done:
        poll_.stop();
        return;
    }
  }

  QPointer<QQuickWindow> window_;
  FrameClock* clock_;
  QString file_;
  std::function<void(const QString&)> tap_;
  QTimer poll_;
  Step step_ = Step::start;
  std::map<QString, std::size_t> baseline_;
  bool marked_ = false;
};

}  // namespace

void markNumbersShown(const QString& widget, std::size_t digest) {
  if (marksFile().isEmpty()) return;
  markNextFrame("numbers");
  shownNumbers()[widget] = digest;
  if (FrameImport* running = runningImport()) running->numbersShown(widget, digest);
}

bool frameMarksWanted() { return !marksFile().isEmpty(); }

void markNextFrame(const char* name) {
  if (marksFile().isEmpty()) return;
  static QSet<QByteArray> marked;
  const QByteArray key(name);
  if (marked.contains(key)) return;
  marked.insert(key);
  QQuickWindow* window = programWindow();
  if (!window) {
    QTimer::singleShot(0, [key] {
      write(key);
      afterMark(key);
    });
    return;
  }
  // The first swap of a frame synchronised after this call, which holds
  // what the caller and its bindings set: a frame already in flight shows
  // what was there before. Direct: a threaded render loop synchronises and
  // swaps on its own thread, and the time is the swap's.
  auto synced = std::make_shared<std::atomic<bool>>(false);
  QObject::connect(
      window, &QQuickWindow::afterSynchronizing, window, [synced] { synced->store(true); },
      static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
  auto swapped = std::make_shared<QMetaObject::Connection>();
  *swapped = QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [key, synced, swapped] {
        if (!synced->load()) return;
        QObject::disconnect(*swapped);
        write(key);
        afterMark(key);
      },
      Qt::DirectConnection);
  window->update();
}

void startFrameWalk(std::function<void(const QString&)> tap) {
  if (marksFile().isEmpty()) return;
  const QStringList ids = qEnvironmentVariable("CINDRAL_FRAME_WALK").split(u',', Qt::SkipEmptyParts);
  const QString importFile = qEnvironmentVariable("CINDRAL_FRAME_IMPORT");
  if (ids.isEmpty() && importFile.isEmpty()) return;
  onNumbers() = [ids, importFile, tap = std::move(tap)] {
    QQuickWindow* window = programWindow();
    if (!window) return;
    if (!importFile.isEmpty()) {
      new FrameImport(window, importFile, tap);
    } else {
      new FrameWalk(window, ids, tap);
    }
  };
}

}  // namespace cindral
