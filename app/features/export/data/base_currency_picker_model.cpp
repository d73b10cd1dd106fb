/*
 * Keeps the picker's current code in step with the base-currency provider and writes a choice
 * through the settings controller. A choice does not touch the current code itself: that changes
 * when the provider reports the new value.
 */
#include "features/export/data/base_currency_picker_model.h"

#include "core/finance_settings/finance_settings.h"

namespace cindral {

namespace {

// The parameters are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<void> writeCode(std::shared_ptr<FinanceSettingsController> controller, QString code,
                            QPointer<BaseCurrencyPickerModel> model) {
  QString error;
  try {
    co_await controller->setBaseCurrency(code);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  // The model may have been destroyed during the write; the QPointer is null then.
  if (!model) co_return;
  if (error.isEmpty()) {
    emit model->updated();
  } else {
    emit model->failed(error);
  }
}

}  // namespace

BaseCurrencyPickerModel::BaseCurrencyPickerModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope) {
  // Firing immediately sets the current code before the constructor returns.
  subscription_ = std::make_unique<ProviderSubscription>(scope_.listen(
      baseCurrencyProvider,
      [this](const AsyncValue<QString>& value) {
        const QString next = !value.hasError() && value.hasValue() ? value.value() : QStringLiteral("USD");
        if (next == current_) return;
        current_ = next;
        emit currentCodeChanged();
      },
      {.fireImmediately = true}));
}

BaseCurrencyPickerModel::~BaseCurrencyPickerModel() = default;

QStringList BaseCurrencyPickerModel::choices() {
  return {"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"};
}

void BaseCurrencyPickerModel::choose(const QString& code) {
  writeCode(scope_.read(financeSettingsControllerProvider), code, QPointer<BaseCurrencyPickerModel>(this));
}

}  // namespace cindral
