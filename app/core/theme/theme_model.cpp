/*
 * Moves the displayed theme towards a new one and tells QML at each step. setTheme keeps the goal
 * in target_ and the colours drawn so far in from_; the animation then runs from 0 to 1, and
 * lerpTheme turns each value into the next theme_, announced by changed().
 */
#include "core/theme/theme_model.h"

#include <QQmlEngine>
#include <QUrl>

namespace cindral {

namespace {

// Both colour sets are plain runs of QRgb fields: each field is blended.
template <class Colors>
Colors lerpFields(const Colors& a, const Colors& b, double t) {
  // Checks the size only: a field of another type would have its bytes blended as a colour.
  static_assert(sizeof(Colors) % sizeof(QRgb) == 0);
  Colors out = a;
  auto* o = reinterpret_cast<QRgb*>(&out);
  const auto* x = reinterpret_cast<const QRgb*>(&a);
  const auto* y = reinterpret_cast<const QRgb*>(&b);
  constexpr size_t n = sizeof(Colors) / sizeof(QRgb);
  for (size_t i = 0; i < n; ++i) o[i] = lerpColor(x[i], y[i], t);
  return out;
}

}  // namespace

AppThemeData lerpTheme(const AppThemeData& a, const AppThemeData& b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  AppThemeData out = a;
  out.brightness = t < 0.5 ? a.brightness : b.brightness;
  out.colors = lerpFields(a.colors, b.colors, t);
  out.derived = lerpFields(a.derived, b.derived, t);
  out.market = a.market.lerp(&b.market, t);
  out.chart = a.chart.lerp(&b.chart, t);
  // Palettes of unequal length are not mixed: the target's whole chart applies from the first step
  // above 0.
  if (out.chart.palette.size() != b.chart.palette.size()) out.chart = b.chart;
  return out;
}

ThemeModel::ThemeModel(QObject* parent)
    : QObject(parent),
      theme_(AppTheme::fallback(Brightness::light)),
      from_(theme_),
      target_(theme_) {
  animation_.setDuration(animationMs());
  animation_.setEasingCurve(QEasingCurve::Linear);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    theme_ = lerpTheme(from_, target_, v.toDouble());
    emit changed();
  });
}

ThemeModel* ThemeModel::instance() {
  static ThemeModel* model = [] {
    auto* m = new ThemeModel();
    // An engine that shuts down must not delete the model, which other engines still use.
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
  }();
  return model;
}

QVariantList ThemeModel::chartPalette() const {
  QVariantList out;
  for (QRgb c : theme_.chart.palette) out.push_back(QColor::fromRgba(c));
  return out;
}

void ThemeModel::setTheme(const AppThemeData& theme, bool animate) {
  // Setting the same theme again neither restarts a running change nor signals once it is shown.
  if (theme == target_ && (animation_.state() == QAbstractAnimation::Running || theme == theme_)) return;
  animation_.stop();
  target_ = theme;
  if (!animate) {
    theme_ = theme;
    emit changed();
    return;
  }
  // Starts from what is drawn now, so a change interrupted halfway goes on without a jump.
  from_ = theme_;
  animation_.start();
}

void registerThemeQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // One model for every engine of the process (tests make several).
  qmlRegisterSingletonType<ThemeModel>("Cindral.Theme", 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) -> QObject* {
    ThemeModel* model = ThemeModel::instance();
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
  });
}

}  // namespace cindral
