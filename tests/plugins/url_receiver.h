#pragma once
// Takes the place of the desktop's browser for a URL scheme in tests.

#include <QDesktopServices>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

namespace cindral::testing {

class UrlReceiver : public QObject {
  Q_OBJECT

 public:
  explicit UrlReceiver(QString scheme) : scheme_(std::move(scheme)) {
    QDesktopServices::setUrlHandler(scheme_, this, "open");
  }
  ~UrlReceiver() override { QDesktopServices::unsetUrlHandler(scheme_); }

  QVector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }

 private:
  QString scheme_;
};

}  // namespace cindral::testing
