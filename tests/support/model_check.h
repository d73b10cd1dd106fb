#pragma once
// Puts an item model under QAbstractItemModelTester for the rest of its
// life: the model is checked against the item-model contract now and after
// every change it signals, and each breach fails the running test.

class QAbstractItemModel;

namespace cindral::testing {

// The tester is a child of the model. Models built by a view model are
// checked by passing the view model's model here right after it is made.
void checkModel(QAbstractItemModel* model);
// For a model a view model hands out as const: the tester only reads it.
void checkModel(const QAbstractItemModel& model);

}  // namespace cindral::testing
