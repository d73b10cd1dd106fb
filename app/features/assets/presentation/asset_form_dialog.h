#pragma once
// The entry other screens call to let the user add an instrument:
//
//   std::optional<db::AssetRecord> asset =
//       co_await showAssetFormDialog(scope, this, account currency or base currency or "USD");
//
// `anchor` is any object inside the window (a page item, or a view model
// parented to its page); the dialog opens over that window. Completes with
// the saved asset, or nothing when the user closed the dialog without
// saving (also when no window can be found).

#include <QCoroTask>
#include <QString>

#include <optional>

#include "core/database/tables/asset_records.h"

class QObject;

namespace cindral {
class ProviderContainer;
}

namespace cindral::assets {

class AssetFormViewModel;

inline constexpr const char* kAssetFormDialogUrl = "qrc:/cindral/features/assets/presentation/AssetFormDialog.qml";

QCoro::Task<std::optional<db::AssetRecord>> showAssetFormDialog(ProviderContainer& scope, QObject* anchor,
                                                                QString defaultCurrency);

// The answer of a form already shown (by QML, or a test driving it).
QCoro::Task<std::optional<db::AssetRecord>> assetFormResult(AssetFormViewModel* model);

}  // namespace cindral::assets
