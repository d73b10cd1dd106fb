#pragma once
// What pages ask of the shell: the snack bar, the confirmation
// dialog, navigation and today's date. View models reach them only through
// these small interfaces, so tests put recording fakes in their place;
// QmlPageBridge is the real one, answered by PageBridgeConnections.qml.

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace cindral {

struct ConfirmRequest {
  QString title;
  QString message;
  QString confirmLabel;  // empty: the dialog's default
  bool destructive = false;
};

class PageNotifier {
 public:
  virtual ~PageNotifier() = default;
  virtual void showMessage(const QString& message, bool isError) = 0;
};

class PageConfirmer {
 public:
  virtual ~PageConfirmer() = default;
  // done(true) only when the user confirmed; called at most once.
  virtual void confirm(const ConfirmRequest& request, std::function<void(bool)> done) = 0;
};

class PageNavigator {
 public:
  virtual ~PageNavigator() = default;
  virtual void push(const QString& location) = 0;
};

class PageClock {
 public:
  virtual ~PageClock() = default;
  virtual QDate today() const = 0;
};

class SystemPageClock final : public PageClock {
 public:
  QDate today() const override { return QDate::currentDate(); }
};

struct PageServices {
  std::shared_ptr<PageNotifier> notifier;
  std::shared_ptr<PageConfirmer> confirmer;
  std::shared_ptr<PageNavigator> navigator;
  std::shared_ptr<PageClock> clock;
};

// Forwards each request to QML as a signal; a page that loses its bridge
// answers pending confirmations with false.
class QmlPageBridge final : public QObject, public PageNotifier, public PageConfirmer, public PageNavigator {
  Q_OBJECT
 public:
  explicit QmlPageBridge(QObject* parent = nullptr) : QObject(parent) {}
  ~QmlPageBridge() override;

  void showMessage(const QString& message, bool isError) override { emit snackbarRequested(message, isError); }
  void confirm(const ConfirmRequest& request, std::function<void(bool)> done) override;
  void push(const QString& location) override { emit pushRequested(location); }

  Q_INVOKABLE void answer(int ticket, bool confirmed);

 signals:
  void snackbarRequested(const QString& message, bool isError);
  void confirmRequested(int ticket, const QString& title, const QString& message, const QString& confirmLabel,
                        bool destructive);
  void pushRequested(const QString& location);

 private:
  int nextTicket_ = 0;
  QHash<int, std::function<void(bool)>> pending_;
};

// The bridge as all three services (owned by its QObject parent) and the
// system clock.
PageServices bridgedServices(QmlPageBridge* bridge);

}  // namespace cindral
