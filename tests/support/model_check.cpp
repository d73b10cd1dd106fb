#include "support/model_check.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QString>

#include <gtest/gtest.h>

namespace cindral::testing {

namespace {

QtMessageHandler previousHandler = nullptr;

// The tester reports in the "qt.modeltest" category; in warning mode a
// breach is a "FAIL!" warning, which becomes a failure of the test.
void modelTestMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category && qstrcmp(context.category, "qt.modeltest") == 0 && type == QtWarningMsg &&
      message.contains(QLatin1String("FAIL!"))) {
    ADD_FAILURE() << "item model contract: " << message.toStdString();
    return;
  }
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void checkModel(QAbstractItemModel* model) {
  if (!model) {
    ADD_FAILURE() << "checkModel: no model";
    return;
  }
  static const bool installed = [] {
    previousHandler = qInstallMessageHandler(modelTestMessages);
    return true;
  }();
  (void)installed;
  new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning, model);
}

void checkModel(const QAbstractItemModel& model) { checkModel(const_cast<QAbstractItemModel*>(&model)); }

}  // namespace cindral::testing
