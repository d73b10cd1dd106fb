// The shared model check turns a breach of the item-model contract into a
// failure of the running test, and passes a sound model.

#include <QAbstractListModel>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/model_check.h"

namespace cindral::testing {
namespace {

class Rows : public QAbstractListModel {
 public:
  explicit Rows(bool badState) : badState_(badState) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return index.row();
    // Not a check state at all: the tester refuses it.
    if (role == Qt::CheckStateRole && badState_) return 7;
    return {};
  }

 private:
  bool badState_;
};

TEST(ModelCheck, ASoundModelPasses) {
  Rows rows(false);
  checkModel(&rows);
}

TEST(ModelCheck, ABreachFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        Rows rows(true);
        checkModel(&rows);
      },
      "item model contract");
}

}  // namespace
}  // namespace cindral::testing
