/*
 * Checks the text data in three passes and gathers the faults in one list instead of stopping at
 * the first. The registries come first and give each key its area and parameters; then each
 * language's texts are judged against them and stored; last, the languages are compared with one
 * another. The order matters, because a text can be judged only once its key is known, and a gap
 * shows only once the files have been read. placeholdersOf supplies the names that are held
 * against the registered parameters.
 */
#include "l10n/data_files_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace cindral::l10n_test {

namespace {

// Both the folders allowed under strings/ and the languages checked; zh-TW is the one that may
// leave keys out.
const QStringList kLanguages = {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "tr", "zh", "zh-TW"};

// params is a set, so a translation may reorder placeholders or repeat one without being reported.
struct KeyInfo {
  QString area;
  QSet<QString> params;
  bool sameInAll = false;
};

// On failure the problem is already recorded and *out left untouched, so callers simply go on to
// the next file.
bool readObject(const QString& path, QJsonObject* out, QStringList* problems) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    problems->append(path + ": cannot open");
    return false;
  }
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    problems->append(path + ": not a JSON object (" + err.errorString() + ")");
    return false;
  }
  *out = doc.object();
  return true;
}

bool isBlank(QChar c) { return c.isSpace(); }

}  // namespace

// Stops at the first malformed brace and returns the names found before it, so the list is
// complete only when *ok is true. "{{{a}}}" reads as a literal brace, the name a and a literal
// brace.
QStringList placeholdersOf(const QString& text, bool* ok) {
  static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  QStringList names;
  *ok = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool doubled = i + 1 < text.size() && text[i + 1] == c;
    if (c == u'{') {
      if (doubled) {
        ++i;
        continue;
      }
      const qsizetype end = text.indexOf(u'}', i + 1);
      const QString inner = end < 0 ? QString() : text.mid(i + 1, end - i - 1);
      // An unclosed brace leaves inner empty, which the pattern refuses just as it refuses "{}".
      if (!name.match(inner).hasMatch()) {
        *ok = false;
        return names;
      }
      names.append(inner);
      // Continues after the closing brace, which would otherwise be taken for a lone one.
      i = end;
    } else if (c == u'}') {
      if (!doubled) {
        *ok = false;
        return names;
      }
      ++i;
    }
  }
  return names;
}

QStringList checkTextData(const QString& dataDir) {
  QStringList problems;
  QMap<QString, KeyInfo> keys;

  const QDir keysDir(dataDir + "/keys");
  const QStringList areaFiles = keysDir.entryList({"*.json"}, QDir::Files, QDir::Name);
  if (areaFiles.isEmpty()) problems.append(keysDir.path() + ": no key registry");
  QSet<QString> areas;
  for (const QString& file : areaFiles) {
    const QString area = QFileInfo(file).completeBaseName();
    // Noted before the file is parsed, so a broken registry does not also cause "no registry"
    // lines.
    areas.insert(area);
    QJsonObject reg;
    if (!readObject(keysDir.filePath(file), &reg, &problems)) continue;
    for (auto it = reg.begin(); it != reg.end(); ++it) {
      // Files are read in name order and the first definition stands; later ones are only
      // reported.
      if (keys.contains(it.key())) {
        problems.append(QStringLiteral("%1: %2 is already defined in area %3")
                            .arg(keysDir.filePath(file), it.key(), keys[it.key()].area));
        continue;
      }
      KeyInfo info;
      info.area = area;
      const QJsonObject def = it.value().toObject();
      info.sameInAll = def.value("sameInAll").toBool(false);
      for (const QJsonValue p : def.value("params").toArray()) info.params.insert(p.toObject().value("name").toString());
      keys.insert(it.key(), info);
    }
  }

  const QDir stringsDir(dataDir + "/strings");
  for (const QString& lang : stringsDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!kLanguages.contains(lang)) problems.append(stringsDir.filePath(lang) + ": not one of the twelve languages");
  }

  // texts[lang][key]
  QMap<QString, QMap<QString, QString>> texts;
  // Goes by the list, not by the folders present: a missing folder gives no files, and its keys
  // turn up as missing below.
  for (const QString& lang : kLanguages) {
    const QDir langDir(stringsDir.filePath(lang));
    for (const QString& file : langDir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
      const QString path = langDir.filePath(file);
      const QString area = QFileInfo(file).completeBaseName();
      if (!areas.contains(area)) problems.append(path + ": no registry for this area");
      QJsonObject obj;
      if (!readObject(path, &obj, &problems)) continue;
      for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QString& key = it.key();
        if (!keys.contains(key)) {
          problems.append(path + ": unknown key " + key);
          continue;
        }
        if (keys[key].area != area) problems.append(path + ": " + key + " belongs to area " + keys[key].area);
        if (!it.value().isString()) {
          problems.append(path + ": " + key + " is not a text");
          continue;
        }
        const QString text = it.value().toString();
        if (text.isEmpty()) problems.append(path + ": " + key + " is empty");
        bool ok = false;
        const QStringList used = placeholdersOf(text, &ok);
        if (!ok) {
          problems.append(path + ": " + key + " has a malformed brace");
        } else if (QSet<QString>(used.begin(), used.end()) != keys[key].params) {
          problems.append(path + ": " + key + " placeholders {" + used.join(", ") + "} differ from the parameters");
        }
        // Empty, malformed or misplaced texts are stored too, so they are not reported as missing
        // as well. Unknown keys and values that are no text never get here.
        texts[lang].insert(key, text);
      }
    }
  }

  for (auto it = keys.begin(); it != keys.end(); ++it) {
    const QString& key = it.key();
    for (const QString& lang : kLanguages) {
      if (lang != "zh-TW" && !texts[lang].contains(key))
        problems.append(QStringLiteral("%1/%2/%3.json: %4 is missing").arg(stringsDir.path(), lang, it->area, key));
    }
    const QString en = texts["en"].value(key);
    if (it->sameInAll) {
      for (const QString& lang : kLanguages) {
        // A text that is absent is left to the check for missing keys.
        if (texts[lang].contains(key) && texts[lang][key] != en)
          problems.append(lang + ": " + key + " must be the same text in every language");
      }
    }
    // front() and back() need a non-empty string, hence this test and the one on t.
    if (en.isEmpty()) continue;
    for (const QString& lang : kLanguages) {
      const QString t = texts[lang].value(key);
      if (t.isEmpty()) continue;
      // English is the measure: " T" against "T" is reported, but a blank that English has too is
      // accepted, and so is leaving out a blank that English has.
      if (isBlank(t.front()) && !isBlank(en.front())) problems.append(lang + ": " + key + " starts with a blank");
      if (isBlank(t.back()) && !isBlank(en.back())) problems.append(lang + ": " + key + " ends with a blank");
    }
  }
  return problems;
}

}  // namespace cindral::l10n_test
