// An open page follows a language change at once: its view model's texts are
// announced as changed, and its list rows are asked again.
#include <QLocale>
#include <QSignalSpy>
#include <QStringListModel>
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::router {
namespace {

// Reads its title from the current table on every read, as page view models do.
class TitledViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ title NOTIFY changed)
  Q_PROPERTY(QObject* rows READ rows CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  QString title() const { return AppLocalizations::of().commonConfirm(); }
  QObject* rows() { return &rows_; }
  int count() const { return 2; }

 signals:
  void changed();
  void countChanged(int count);

 private:
  QStringListModel rows_{QStringList{QStringLiteral("a"), QStringLiteral("b")}};
};

// Builds its title once, as pages that make their lines when data comes do.
class StoredTitleViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)

 public:
  StoredTitleViewModel() { retranslate(); }
  QString title() const { return title_; }
  Q_INVOKABLE void retranslate() { title_ = AppLocalizations::of().commonConfirm(); }

 signals:
  void changed();

 private:
  QString title_;
};

TEST(LanguageFollowTest, StoredTextsAreBuiltAgainBeforeTheyAreAnnounced) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  StoredTitleViewModel vm;
  followLanguageChanges(&vm);
  const QString english = vm.title();
  QString announced;
  QObject::connect(&vm, &StoredTitleViewModel::changed, [&] { announced = vm.title(); });
  L10n::instance()->setLocale(QLocale(QStringLiteral("zh")));
  EXPECT_NE(announced, english);
  EXPECT_EQ(announced, AppLocalizations::of().commonConfirm());
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  EXPECT_EQ(vm.title(), english);
}

TEST(LanguageFollowTest, AnOpenPageIsToldOnceOfEveryChangedText) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  TitledViewModel vm;
  followLanguageChanges(&vm);
  QSignalSpy changed(&vm, &TitledViewModel::changed);
  QSignalSpy count(&vm, &TitledViewModel::countChanged);
  QSignalSpy rows(static_cast<QAbstractItemModel*>(vm.rows()), &QAbstractItemModel::dataChanged);
  const QString english = vm.title();

  L10n::instance()->setLocale(QLocale(QStringLiteral("zh")));
  // Two properties share one signal: it goes out once. A signal with an
  // argument is not sent without one.
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(count.size(), 0);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(rows[0][1].value<QModelIndex>().row(), 1);
  EXPECT_NE(vm.title(), english);

  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  EXPECT_EQ(changed.size(), 2);
}

}  // namespace
}  // namespace cindral::router

#include "language_follow_test.moc"
