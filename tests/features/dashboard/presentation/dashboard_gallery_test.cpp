// The widget gallery: every registered kind's preview body at every size it
// allows, per orientation, in light and dark, compared with the checked-in
// sheets under tests/data/dashboard_gallery, one sheet per kind
// (<kind>_<orientation>_<theme>.png). CINDRAL_UPDATE_GOLDENS=1 writes the
// sheets anew. Kinds whose view is not built show their placeholder; when a
// view lands, only its own sheets change.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/widgets/dashboard_widget_kinds.h"
#include "core/providers/providers.h"
#include "l10n/generated/l10n_object.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

// A fixed "now" for every sample instance.
constexpr DashboardTime kGalleryNow{std::chrono::seconds(1'718'000'000)};

// Share of pixels whose channels differ by more than 40 of 255.
double differingShare(const QImage& a, const QImage& b) {
  // A size mismatch counts as wholly different. It also lets the loops below use one image's width
  // and height for both.
  if (a.size() != b.size()) return 1;
  // Both images need the same 32-bit layout before their scan lines can be read as QRgb; a loaded
  // PNG may have another format.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  qint64 differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      // A difference of exactly 40 still counts as equal: 100 against 140 passes, 100 against 141
      // does not. One channel is enough, and alpha is not compared.
      if (std::abs(qRed(p[col]) - qRed(q[col])) > 40 || std::abs(qGreen(p[col]) - qGreen(q[col])) > 40 ||
          std::abs(qBlue(p[col]) - qBlue(q[col])) > 40) {
        ++differing;
      }
    }
  }
  // The caller rules out null images first, since two empty ones would divide zero by zero.
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

// The pair holds the orientation text, which also goes into the file name, and whether the theme
// is dark.
class DashboardGalleryTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

// One kind's previews at every size it allows.
QImage shootGallerySheet(const QVariantList& entries, const char* orientationText) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // The sheet's height follows from how the previews wrap, so it is known only after layout. The
  // limit of 728 is the 760 wide sheet less a margin of 16 on both sides.
  component.setData(R"(
import QtQuick
import Cindral.Dashboard
import Cindral.Theme
Rectangle {
    property var entries: []
    property string orientation
    width: 760
    height: flow.implicitHeight + 32
    color: Theme.background
    Flow {
        id: flow
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12
        Repeater {
            model: entries
            DashboardWidgetPreview {
                required property var modelData
                built: modelData
                orientation: parent.parent.orientation
                maxWidth: 728
                // The cells of a 420 px phone and a 1400 px window.
                cellSide: orientation === "portrait" ? 88 : 56
            }
        }
    }
}
)",
                    QUrl());
  // Failures return a null image after recording the reason; the caller's assertion then ends the
  // test.
  if (!component.isReady()) {
    ADD_FAILURE() << component.errorString().toStdString();
    return {};
  }
  // The unique_ptr owns the sheet, as setParentItem sets only the visual parent. Engine and
  // component are declared earlier and so outlive it.
  std::unique_ptr<QQuickItem> sheet(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{QStringLiteral("entries"), entries}, {QStringLiteral("orientation"), QString::fromLatin1(orientationText)}})));
  if (!sheet) {
    ADD_FAILURE() << "no sheet";
    return {};
  }
  QQuickWindow window;
  window.setColor(Qt::white);
  sheet->setParentItem(window.contentItem());
  // The height of 10 is provisional. Once the window is exposed and the layout has settled, the
  // window takes the sheet's real height, and a second settling lets it redraw before the grab.
  window.resize(static_cast<int>(sheet->width()), 10);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    ADD_FAILURE() << "window not exposed";
    return {};
  }
  cindral::testing::settleView(20);
  window.resize(static_cast<int>(sheet->width()), static_cast<int>(sheet->height()));
  cindral::testing::settleView(20);
  return window.grabWindow();
}

TEST_P(DashboardGalleryTest, PreviewBodiesMatchTheirSheets) {
  // Types and kinds are registered before an engine loads the sheet. Locale and theme belong to
  // shared objects, so each parameter sets them again instead of inheriting the previous run's.
  registerDashboardQmlTypes();
  registerDashboardWidgetKinds();
  const auto [orientationText, dark] = GetParam();
  L10n::instance()->setLocale(QLocale(QStringLiteral("en_US")));
  ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);

  // Previews read no providers; the scope only lets the views make their
  // preview models.
  ProviderContainer scope;
  DashboardWidgetSource source(&scope, dashboardWidgetRegistry());
  // The source and the sample instances share one time, so ages and dates shown in a preview do
  // not vary between runs.
  source.setClock([] { return kGalleryNow; });
  const QString dir = qEnvironmentVariable("CINDRAL_TEST_DATA") + QStringLiteral("/dashboard_gallery");
  const bool update = qEnvironmentVariableIntValue("CINDRAL_UPDATE_GOLDENS") == 1;
  for (const auto& d : dashboardWidgetRegistry().definitions()) {
    // One owner per kind, alive until that kind's sheet has been shot and compared, then destroyed
    // with the iteration.
    QObject owner;
    QVariantList entries;
    for (DashboardWidgetSize size : d.allowedSizes) {
      DashboardWidgetInstance i = d.sampleInstance("gallery_" + d.id, kGalleryNow);
      // Replaces the sample's own size, so one sample instance design serves each allowed size.
      i.size = std::string(storageKey(size));
      entries.push_back(source.build(i, true, true, &owner));
    }
    const QImage shot = shootGallerySheet(entries, orientationText);
    ASSERT_FALSE(shot.isNull()) << d.id;
    const QString name = QStringLiteral("%1_%2_%3.png")
                             .arg(QString::fromStdString(d.id), QLatin1String(orientationText),
                                  dark ? u"dark" : u"light");
    if (update) {
      QDir().mkpath(dir);
      EXPECT_TRUE(shot.save(dir + u'/' + name)) << name.toStdString();
      continue;
    }
    const QImage golden(dir + u'/' + name);
    // A missing sheet fails only its own kind and the loop goes on, so one run lists all the
    // sheets that are absent.
    if (golden.isNull()) {
      ADD_FAILURE() << "no sheet " << name.toStdString() << "; run with CINDRAL_UPDATE_GOLDENS=1";
      continue;
    }
    const double share = differingShare(shot, golden);
    // Up to one pixel in a hundred may differ: on a 760 x 400 sheet that is 3040 of 304000. Beyond
    // that the shot is saved first, so the file named in the failure message is there to look at.
    if (share > 0.01) shot.save(QDir::tempPath() + QStringLiteral("/actual_") + name);
    EXPECT_LE(share, 0.01) << name.toStdString() << " differs; the actual sheet is in "
                           << QDir::tempPath().toStdString();
  }
  // An update run compares nothing, so it reports itself as skipped and not as passed.
  if (update) GTEST_SKIP() << "wrote the sheets";
}

INSTANTIATE_TEST_SUITE_P(Sheets, DashboardGalleryTest,
                         ::testing::Values(std::pair{"portrait", false}, std::pair{"portrait", true},
                                           std::pair{"landscape", false}, std::pair{"landscape", true}));

}  // namespace
}  // namespace cindral::dashboard
