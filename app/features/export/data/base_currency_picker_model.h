#pragma once
// The base-currency picker: the eleven codes in their order, the current
// one ("USD" while the setting loads or cannot be read), and the choice,
// which writes the setting (also when it equals the current code) and then
// tells the page to confirm with "Base currency updated.".

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace cindral {

class ProviderContainer;
class ProviderSubscription;

class BaseCurrencyPickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList codes READ codes CONSTANT)
  Q_PROPERTY(QString currentCode READ currentCode NOTIFY currentCodeChanged)

 public:
  BaseCurrencyPickerModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~BaseCurrencyPickerModel() override;

  static QStringList choices();
  QStringList codes() const { return choices(); }
  QString currentCode() const { return current_; }

  // Writes the code; `updated` follows when the write succeeded and the
  // model still exists, `failed` with the error text otherwise.
  Q_INVOKABLE void choose(const QString& code);

 signals:
  void currentCodeChanged();
  void updated();
  void failed(const QString& message);

 private:
  ProviderContainer& scope_;
  std::unique_ptr<ProviderSubscription> subscription_;
  QString current_ = QStringLiteral("USD");
};

}  // namespace cindral
