#pragma once

// A small, valid text-data folder written to a temporary directory, which a
// test then breaks in one place.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace cindral::l10n_test {

inline const QStringList& fixtureLanguages() {
  static const QStringList langs = {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "tr", "zh", "zh-TW"};
  return langs;
}

// Relative path -> file content.
using Files = QMap<QString, QString>;

// One area "demo": a text key, a method key with an int and a text parameter,
// and a text that is the same in every language.
inline Files goodFixture() {
  Files files;
  files["keys/demo.json"] =
      R"({"demoTitle": {}, "demoCount": {"params": [{"name": "count", "type": "int"}, {"name": "what", "type": "string"}]},
          "demoBrand": {"sameInAll": true}})";
  for (const QString& lang : fixtureLanguages()) {
    files["strings/" + lang + "/demo.json"] =
        QStringLiteral(R"({"demoTitle": "Title %1", "demoCount": "{what}: {count} {{x}} %1", "demoBrand": "Cindral"})")
            .arg(lang);
  }
  return files;
}

inline bool writeFiles(const QString& root, const Files& files) {
  for (auto it = files.begin(); it != files.end(); ++it) {
    const QString path = root + "/" + it.key();
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(it.value().toUtf8());
  }
  return true;
}

}  // namespace cindral::l10n_test
