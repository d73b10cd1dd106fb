#pragma once
// A QML item that shows its children only while its feature may be seen;
// otherwise it is hidden and takes no space.
//
//   import Cindral.Core 1.0
//   FeatureGate { featureKey: "experimental.dataExport"; ExportButton {} }

#include <QQuickItem>
#include <QString>

#include <memory>

namespace cindral {

class ProviderContainer;
class ProviderSubscription;

class FeatureGate : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QString featureKey READ featureKey WRITE setFeatureKey NOTIFY featureKeyChanged)
  Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)

 public:
  explicit FeatureGate(QQuickItem* parent = nullptr);
  ~FeatureGate() override;

  // The provider scope that gates read; set by start-up before the first
  // gate is created. Without one every gate stays closed.
  static void setProviderScope(ProviderContainer* scope);

  QString featureKey() const { return featureKey_; }
  void setFeatureKey(const QString& key);
  bool allowed() const { return allowed_; }

 signals:
  void featureKeyChanged();
  void allowedChanged();

 private:
  void refresh();
  void updateImplicitSize();

  QString featureKey_;
  bool allowed_ = false;
  std::unique_ptr<ProviderSubscription> subscription_;
};

// Registers FeatureGate as "Cindral.Core" 1.0 for QML; call once at start.
void registerFeatureGateQmlType();

}  // namespace cindral
