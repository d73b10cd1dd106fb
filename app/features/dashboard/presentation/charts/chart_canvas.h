#pragma once
// The one painted item of the chart kit: draws a render model, or the part
// of it in view when the chart scrolls (the item is the viewport's size and
// `viewLeft` is the scroll offset), and answers hit tests from the model.

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariant>

#include "features/dashboard/presentation/charts/chart_render_model.h"

namespace cindral::charts {

class ChartCanvas : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QVariant model READ modelVariant WRITE setModelVariant NOTIFY modelChanged)
  Q_PROPERTY(double viewLeft READ viewLeft WRITE setViewLeft NOTIFY viewLeftChanged)
  Q_PROPERTY(double contentWidth READ contentWidth NOTIFY modelChanged)

 public:
  explicit ChartCanvas(QQuickItem* parent = nullptr);

  QVariant modelVariant() const { return QVariant::fromValue(model_); }
  void setModelVariant(const QVariant& value);
  void setModel(SharedChartRenderModel model);
  const SharedChartRenderModel& model() const { return model_; }
  double viewLeft() const { return viewLeft_; }
  void setViewLeft(double left);
  double contentWidth() const { return model_ ? model_->width : 0; }

  // In item coordinates: {index, x, y} of the point under (x, y), the
  // anchor in item coordinates; an empty map where nothing is hit.
  Q_INVOKABLE QVariantMap hitAt(double x, double y) const;

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void viewLeftChanged();

 private:
  SharedChartRenderModel model_;
  double viewLeft_ = 0;
};

// The short stroke that stands for a chart line in tooltip rows and
// legends: solid, or dashes 3 long every 5 from the left edge.
class ChartLineSample : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(bool dashed READ dashed WRITE setDashed NOTIFY changed)

 public:
  explicit ChartLineSample(QQuickItem* parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor& c);
  bool dashed() const { return dashed_; }
  void setDashed(bool d);
  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  QColor color_;
  bool dashed_ = false;
};

// The segments a line sample of `width` draws.
std::vector<std::pair<double, double>> lineSampleSegments(double width, bool dashed);

// Registers ChartCanvas and ChartLineSample ("Cindral.Charts" 1.0) and the
// tooltip types; once.
void registerChartKitQmlTypes();

}  // namespace cindral::charts
