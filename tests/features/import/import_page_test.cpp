// The import page offscreen over its view model: it loads, binds the file,
// the preview and the issues, and stacks its bottom bar below 520 px.
// Screenshots (light and dark, English and Chinese) when asked for.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/theme/app_theme.h"
#include "app/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/import/presentation/import_page.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::csvimport {
namespace {

void pump(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(5);
  }
}

class NoBackend final : public ImportPageBackend {
 public:
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord, std::vector<db::AccountRecord>,
                                          std::shared_ptr<const ImportParseResult>) override {
    co_return ImportPreviewStats{};
  }
  QCoro::Task<ImportCommitResult> commit(db::AccountRecord, std::shared_ptr<const ImportParseResult>, ImportCommitOptions) override {
    co_return ImportCommitResult{};
  }
  QCoro::Task<void> saveTemplate(std::optional<std::string>, std::string, ImportTemplateConfig) override { co_return; }
};

db::AccountRecord account(const std::string& id, const std::string& name, const std::string& currency) {
  db::AccountRecord a{};
  a.id = id;
  a.name = name;
  a.currency = currency;
  return a;
}

TEST(ImportPage, LoadsBindsAndStacksWhenNarrow) {
  registerWidgetQmlTypes();
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(520, 900);
  window.show();
  const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
  for (const bool chinese : {false, true}) {
    L10n::instance()->setLocale(QLocale(chinese ? QLocale::Chinese : QLocale::English));
    if (chinese) {
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
    for (const bool dark : {false, true}) {
      const auto& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
      ThemeModel::instance()->setTheme(dark ? AppTheme::dark(MarketColorConvention::greenUpRedDown, palette)
                                            : AppTheme::light(MarketColorConvention::greenUpRedDown, palette),
                                       false);
      auto bridge = std::make_shared<ImportDialogBridge>();
      ImportViewModel vm(std::make_shared<NoBackend>(), bridge, nullptr);
      vm.setDialogsObject(bridge.get());
      vm.setAccounts({account("usd1", "Broker <b>US</b>", "USD")});
      vm.loadFile(PickedCsvFile{QStringLiteral("<i>trades</i>.csv"),
                                QByteArray("date,type,symbol,quantity,unit_price,currency\n"
                                           "2024-01-02,BUY,AAPL,10,150,USD\nbad,BUY,<b>X</b>,1,1,USD\n")});
      QQmlComponent component(&engine, QUrl(QString::fromLatin1(kImportPageUrl)));
      ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
      QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&vm)}});
      ASSERT_TRUE(object) << component.errorString().toStdString();
      auto* page = qobject_cast<QQuickItem*>(object);
      ASSERT_TRUE(page);
      page->setParentItem(window.contentItem());
      for (const int width : {519, 520}) {
        page->setSize(QSizeF(width, 900));
        pump(20);
        EXPECT_EQ(page->property("narrow").toBool(), width < 520);
        if (!dir.isEmpty()) {
          window.grabWindow().save(dir + QStringLiteral("/import_%1_%2_%3.png")
                                             .arg(chinese ? "zh" : "en", dark ? "dark" : "light")
                                             .arg(width));
        }
      }
      delete object;
      pump();
    }
  }
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
}

}  // namespace
}  // namespace cindral::csvimport
