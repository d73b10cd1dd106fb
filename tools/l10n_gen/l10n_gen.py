#!/usr/bin/env python3
"""Turns the text data under app/l10n into the C++ text tables.

Usage: l10n_gen.py --data <app/l10n> --out <dir>

Reads keys/<area>.json (the registry) and strings/<lang>/<area>.json (the
texts), checks them, and writes into <dir>:

  app_localizations.h          abstract AppLocalizations, delegate, lookup
  app_localizations.cpp        lookup, delegate, current table
  app_localizations_keys.cpp   the text accessors and key names
  app_localizations_<l>.h/.cpp one concrete table per language
  l10n_object.h/.cpp           the QML-facing L10n object

Any error in the data is printed (all of them, one per line, with the file)
and the exit status is 1, so the build stops. Files are rewritten only when
their content changes, so Ninja recompiles only the tables that changed.
"""

import argparse
import json
import os
import re
import sys

LANGUAGES = ["de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "tr", "zh", "zh-TW"]
# zh-TW inherits from zh: a key it leaves out answers in Simplified Chinese.
OPTIONAL_LANGUAGES = {"zh-TW"}
PARAM_TYPES = {"int", "string", "object"}

IDENT = re.compile(r"^[a-z][A-Za-z0-9]*$")
PARAM_IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast
else enum explicit export extern false float for friend goto if inline int long
mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected
public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq import module final override signals slots emit foreach forever
""".split())

# Members of the generated classes and of QObject that a key must not shadow.
RESERVED_MEMBERS = set("""
of delegate install current supportedLocales lookup fn locale localeName setLocale
localeChanged instance table text textById textKeyCount textKeyName fromTable
tr trUtf8 objectName setObjectName parent setParent
children destroyed deleteLater metaObject property setProperty connect disconnect
event eventFilter installEventFilter removeEventFilter blockSignals signalsBlocked
thread moveToThread startTimer killTimer findChild findChildren isWidgetType
isWindowType inherits dumpObjectInfo dumpObjectTree dynamicPropertyNames sender
senderSignalIndex receivers isSignalConnected staticMetaObject qt_metacall
qt_metacast qt_static_metacall objectNameChanged toString valueOf hasOwnProperty
constructor prototype value insert clear keys count size isEmpty contains
freeze updateValue valueChanged
""".split())

# A few members an area may carry for documentation; the values must be texts.
KEY_MEMBERS = {"params", "sameInAll"}


class DataError(Exception):
    pass


class Errors:
    def __init__(self):
        self.items = []

    def add(self, where, message):
        self.items.append(f"{where}: {message}")


def class_suffix(lang):
    return "".join(part[:1].upper() + part[1:].lower() for part in lang.split("-"))


def file_suffix(lang):
    return lang.lower().replace("-", "_")


def load_json(path, errors):
    def no_duplicates(pairs):
        seen = {}
        for k, v in pairs:
            if k in seen:
                errors.add(path, f'member "{k}" appears twice')
            seen[k] = v
        return seen

    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=no_duplicates)
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        errors.add(path, f"cannot read: {e}")
        return None


def parse_template(text):
    """Splits a text into literal pieces and placeholder names.

    Returns a list of ("lit", str) and ("arg", name); raises DataError on a
    brace that is neither doubled nor part of a {name} placeholder."""
    parts = []
    lit = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "{":
            if i + 1 < n and text[i + 1] == "{":
                lit.append("{")
                i += 2
                continue
            end = text.find("}", i + 1)
            name = text[i + 1:end] if end >= 0 else None
            if name is None or not PARAM_IDENT.match(name):
                raise DataError(f"malformed brace at offset {i} (write a literal brace as {{{{ or }}}})")
            if lit:
                parts.append(("lit", "".join(lit)))
                lit = []
            parts.append(("arg", name))
            i = end + 1
        elif c == "}":
            if i + 1 < n and text[i + 1] == "}":
                lit.append("}")
                i += 2
                continue
            raise DataError(f"malformed brace at offset {i} (write a literal brace as {{{{ or }}}})")
        else:
            lit.append(c)
            i += 1
    if lit:
        parts.append(("lit", "".join(lit)))
    return parts


class Key:
    def __init__(self, name, area, params, same_in_all):
        self.name = name
        self.area = area
        self.params = params  # list of (name, type)
        self.same_in_all = same_in_all

    @property
    def is_method(self):
        return bool(self.params)


def read_registry(data_dir, errors):
    keys_dir = os.path.join(data_dir, "keys")
    keys = {}
    order = []
    areas = []
    if not os.path.isdir(keys_dir):
        errors.add(keys_dir, "missing key registry folder")
        return keys, order, areas
    for fname in sorted(os.listdir(keys_dir)):
        if not fname.endswith(".json"):
            continue
        area = fname[:-5]
        path = os.path.join(keys_dir, fname)
        areas.append(area)
        doc = load_json(path, errors)
        if doc is None:
            continue
        if not isinstance(doc, dict):
            errors.add(path, "must be a JSON object from key to definition")
            continue
        for name, spec in doc.items():
            where = f"{path}: {name}"
            if not IDENT.match(name):
                errors.add(where, "key must be lowerCamelCase letters and digits")
                continue
            if name in CPP_KEYWORDS or name in RESERVED_MEMBERS:
                errors.add(where, "key name is reserved")
                continue
            if not isinstance(spec, dict):
                errors.add(where, "definition must be an object")
                continue
            ok = True
            for member, value in spec.items():
                if member not in KEY_MEMBERS and not isinstance(value, str):
                    errors.add(where, f'unknown member "{member}"')
                    ok = False
            same = spec.get("sameInAll", False)
            if not isinstance(same, bool):
                errors.add(where, '"sameInAll" must be true or false')
                ok = False
            params = []
            raw = spec.get("params", [])
            if not isinstance(raw, list):
                errors.add(where, '"params" must be a list')
                raw = []
                ok = False
            seen = set()
            for p in raw:
                if not isinstance(p, dict) or not isinstance(p.get("name"), str):
                    errors.add(where, "every parameter needs a \"name\"")
                    ok = False
                    continue
                pname, ptype = p["name"], p.get("type")
                for member, value in p.items():
                    if member not in ("name", "type") and not isinstance(value, str):
                        errors.add(where, f'parameter "{pname}": unknown member "{member}"')
                        ok = False
                if not PARAM_IDENT.match(pname) or pname in CPP_KEYWORDS:
                    errors.add(where, f'parameter "{pname}" is not a valid name')
                    ok = False
                if pname in seen:
                    errors.add(where, f'parameter "{pname}" appears twice')
                    ok = False
                seen.add(pname)
                if ptype not in PARAM_TYPES:
                    errors.add(where, f'parameter "{pname}" has type {ptype!r}; use int, string or object')
                    ok = False
                params.append((pname, ptype))
            if name in keys:
                errors.add(where, f'key defined twice (also in area "{keys[name].area}")')
                continue
            if ok:
                keys[name] = Key(name, area, params, same)
                order.append(name)
    return keys, order, areas


def read_strings(data_dir, keys, areas, errors):
    """Returns {lang: {key: parts}} for the texts that parsed cleanly."""
    strings_dir = os.path.join(data_dir, "strings")
    texts = {lang: {} for lang in LANGUAGES}
    raw_texts = {lang: {} for lang in LANGUAGES}
    if os.path.isdir(strings_dir):
        for entry in sorted(os.listdir(strings_dir)):
            if os.path.isdir(os.path.join(strings_dir, entry)) and entry not in LANGUAGES:
                errors.add(os.path.join(strings_dir, entry), "unknown language folder")
    for lang in LANGUAGES:
        lang_dir = os.path.join(strings_dir, lang)
        files = sorted(os.listdir(lang_dir)) if os.path.isdir(lang_dir) else []
        for fname in files:
            if not fname.endswith(".json"):
                continue
            area = fname[:-5]
            path = os.path.join(lang_dir, fname)
            if area not in areas:
                errors.add(path, f'area "{area}" has no key registry keys/{fname}')
                continue
            doc = load_json(path, errors)
            if doc is None:
                continue
            if not isinstance(doc, dict):
                errors.add(path, "must be a JSON object from key to text")
                continue
            for name, text in doc.items():
                where = f"{path}: {name}"
                key = keys.get(name)
                if key is None:
                    errors.add(where, "unknown key")
                    continue
                if key.area != area:
                    errors.add(where, f'key belongs to area "{key.area}"')
                    continue
                if not isinstance(text, str) or text == "":
                    errors.add(where, "text must be a non-empty string")
                    continue
                try:
                    parts = parse_template(text)
                except DataError as e:
                    errors.add(where, str(e))
                    continue
                used = {v for kind, v in parts if kind == "arg"}
                wanted = {p for p, _ in key.params}
                if used != wanted:
                    errors.add(where, "placeholders {%s} differ from the parameters {%s}" % (
                        ", ".join(sorted(used)), ", ".join(sorted(wanted))))
                    continue
                texts[lang][name] = parts
                raw_texts[lang][name] = text
    for name, key in keys.items():
        for lang in LANGUAGES:
            if name not in raw_texts[lang] and lang not in OPTIONAL_LANGUAGES:
                errors.add(os.path.join(strings_dir, lang, key.area + ".json"),
                           f"{name}: missing text")
        if key.same_in_all:
            values = {raw_texts[lang][name] for lang in LANGUAGES if name in raw_texts[lang]}
            if len(values) > 1:
                errors.add(os.path.join(data_dir, "keys", key.area + ".json"),
                           f"{name}: marked sameInAll but the languages differ")
    return texts


# ---------------------------------------------------------------- C++ output

def cpp_literal(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif o < 0x20 or o == 0x7F:
            out.append("\\%03o" % o)
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


CPP_PARAM = {"int": "qint64", "string": "const QString&", "object": "const QString&"}


def signature(key):
    return ", ".join(f"{CPP_PARAM[t]} {n}" for n, t in key.params)


def body_expression(key, parts):
    types = dict(key.params)
    pieces = []
    for kind, v in parts:
        if kind == "lit":
            pieces.append(f"QStringLiteral({cpp_literal(v)})")
        elif types[v] == "int":
            pieces.append(f"QString::number({v})")
        else:
            pieces.append(v)
    if len(pieces) == 1:
        return pieces[0] if parts[0][0] == "lit" or types[parts[0][1]] == "int" else f"QString({pieces[0]})"
    return "QString(" + " % ".join(pieces) + ")"


HEADER = "// Generated by tools/l10n_gen from app/l10n; do not edit.\n"


def text_keys(keys, order):
    return [n for n in order if not keys[n].is_method]


def method_keys(keys, order):
    return [n for n in order if keys[n].is_method]


def zh_tw_overrides(order, texts):
    """Keys with a Traditional Chinese text that differs from the Simplified
    one; every other key is inherited from AppLocalizationsZh."""
    return {n for n in order if n in texts["zh-TW"] and texts["zh-TW"][n] != texts["zh"].get(n)}


def gen_abstract_header(keys, order):
    texts_decl = "\n".join(f"  QString {n}() const;" for n in text_keys(keys, order))
    methods_decl = "\n".join(f"  virtual QString {n}({signature(keys[n])}) const = 0;"
                             for n in method_keys(keys, order))
    return HEADER + """#pragma once

// Included by every screen: Qt types used only in declarations are forward
// declared.
#include <QString>
#include <QStringView>
#include <QtCore/qcontainerfwd.h>
#include <memory>
#include <stdexcept>

class QLocale;
template <typename T>
class QFuture;

namespace cindral {

class AppLocalizations;

// Loads the table of a locale for whoever owns the current locale (the L10n
// object). Stateless; its one instance is AppLocalizations::delegate.
class AppLocalizationsDelegate {
 public:
  // True when the locale's language is one of the eleven table languages.
  // QLocale has already replaced withdrawn codes (iw -> he) by their current
  // ones; territory and script are not looked at.
  bool isSupported(const QLocale& locale) const;
  // The table of lookupAppLocalizations, as an already finished future (an
  // exceptional one for an unsupported locale). Reads no files.
  QFuture<std::shared_ptr<const AppLocalizations>> load(const QLocale& locale) const;
  // Tables never change, so a new delegate never forces a reload.
  bool shouldReload(const AppLocalizationsDelegate& old) const;
};

// Thrown by lookupAppLocalizations for a language without a table.
class UnsupportedLocaleError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The abstract text table: one accessor per text key, one method per key with
// parameters (integers print as plain digits with "-" when negative, texts are
// inserted unchanged). Tables hold no state; every table answers every key.
//
// Text accessors are not virtual: each reads its entry from the language's
// constant array through text(), which keeps thousands of keys cheap to
// compile. Keys with parameters are virtual and generated per language as
// plain concatenation.
class AppLocalizations {
 public:
  virtual ~AppLocalizations();

  // The table of the current locale, as installed by the L10n object when the
  // locale controller tells it the locale. Installed tables live until the
  // process ends, so a reference taken before a locale change stays valid and
  // keeps answering in its own language. Throws std::logic_error when no
  // table was installed yet (a programming error: nothing should catch it).
  static const AppLocalizations& of();
  // The current table, or null before the first install.
  static std::shared_ptr<const AppLocalizations> current();
  // Makes `table` the current one.
  static void install(std::shared_ptr<const AppLocalizations> table);

  static const AppLocalizationsDelegate delegate;
  // The twelve locales in the order handed to locale resolution:
  // de en es fr it ja ko pt ru tr zh zh_TW.
  static const QList<QLocale>& supportedLocales();

  // Text keys, in registry order.
  static int textKeyCount();
  // Name of text key `id` (0 <= id < textKeyCount()).
  static const char* textKeyName(int id);
  // Text of text key `id`; the accessors below are shorthands for it.
  QString textById(int id) const;

""" + texts_decl + """

""" + methods_decl + """

 protected:
  // The text of text key `id` in this table's language.
  virtual QString text(int id) const = 0;
  // Wraps a constant of static storage without copying it.
  static QString fromTable(QStringView text);
};

// A new table for the locale: zh with territory TW gives the Traditional
// Chinese table, every other locale the table of its language. Throws
// UnsupportedLocaleError naming the locale for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

}  // namespace cindral
"""


def gen_keys_source(keys, order):
    names = text_keys(keys, order)
    out = [HEADER, '#include "l10n/generated/app_localizations.h"\n\n#include <iterator>\n\n',
           "namespace cindral {\n\nnamespace {\n\nconstexpr const char* kTextKeyNames[] = {\n"]
    out += [f'    "{n}",\n' for n in names]
    if not names:
        out.append('    "",\n')
    out.append("};\n\n}  // namespace\n\n")
    out.append(f"int AppLocalizations::textKeyCount() {{ return {len(names)}; }}\n\n")
    out.append("const char* AppLocalizations::textKeyName(int id) {\n"
               "  return id >= 0 && id < textKeyCount() ? kTextKeyNames[id] : nullptr;\n}\n\n")
    out.append("QString AppLocalizations::textById(int id) const {\n"
               "  return id >= 0 && id < textKeyCount() ? text(id) : QString();\n}\n\n")
    for i, n in enumerate(names):
        out.append(f"QString AppLocalizations::{n}() const {{ return text({i}); }}\n")
    out.append("\n}  // namespace cindral\n")
    return "".join(out)


def gen_lang_header(lang, keys, order, texts):
    cls = "AppLocalizations" + class_suffix(lang)
    inc = "app_localizations.h"
    base = "AppLocalizations"
    final = " final"
    methods = method_keys(keys, order)
    if lang == "zh":
        final = ""  # AppLocalizationsZhTw refines it
    if lang == "zh-TW":
        base = "AppLocalizationsZh"
        inc = "app_localizations_zh.h"
        own = zh_tw_overrides(order, texts)
        methods = [n for n in methods if n in own]
    decl = [f"  QString {n}({signature(keys[n])}) const override;" for n in methods]
    return HEADER + f"""#pragma once

#include "l10n/generated/{inc}"

namespace cindral {{

class {cls}{final} : public {base} {{
 public:
""" + "\n".join(decl) + """

 protected:
  QString text(int id) const override;
};

}  // namespace cindral
"""


def gen_lang_source(lang, keys, order, texts):
    cls = "AppLocalizations" + class_suffix(lang)
    tw = lang == "zh-TW"
    own = zh_tw_overrides(order, texts) if tw else None
    names = text_keys(keys, order)
    out = [HEADER, f'#include "l10n/generated/app_localizations_{file_suffix(lang)}.h"\n\n',
           "#include <QStringBuilder>\n#include <iterator>\n\nnamespace cindral {\n\nnamespace {\n\n"]
    if tw:
        out.append("// Null where the Simplified Chinese text applies.\n")
    out.append("constexpr QStringView kTexts[] = {\n")
    for n in names:
        if tw and n not in own:
            out.append(f"    QStringView(),  // {n}\n")
        else:
            out.append(f"    u{cpp_literal(texts[lang][n][0][1])},  // {n}\n")
    if not names:
        out.append("    QStringView(),\n")
    out.append("};\n")
    if names:
        out.append(f"static_assert(std::size(kTexts) == {len(names)});\n")
    out.append("\n}  // namespace\n\n")
    if tw:
        out.append(f"QString {cls}::text(int id) const {{\n"
                   "  const QStringView own = kTexts[id];\n"
                   "  return own.isNull() ? AppLocalizationsZh::text(id) : fromTable(own);\n}\n\n")
    else:
        out.append(f"QString {cls}::text(int id) const {{ return fromTable(kTexts[id]); }}\n\n")
    for n in method_keys(keys, order):
        if tw and n not in own:
            continue
        k = keys[n]
        out.append(f"QString {cls}::{n}({signature(k)}) const {{\n  return {body_expression(k, texts[lang][n])};\n}}\n")
    out.append("\n}  // namespace cindral\n")
    return "".join(out)


def gen_frame_source():
    includes = "\n".join(f'#include "l10n/generated/app_localizations_{file_suffix(l)}.h"' for l in LANGUAGES)
    by_language = "\n".join(
        f'  if (language == u"{l}") return std::make_unique<AppLocalizations{class_suffix(l)}>();'
        for l in LANGUAGES if "-" not in l)
    supported = ", ".join(f'u"{l}"' for l in LANGUAGES if "-" not in l)
    locales = ",\n".join(
        "      QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)" if l == "zh-TW"
        else f'      QLocale(QStringLiteral("{l}"))' for l in LANGUAGES)
    return HEADER + includes + """

#include <QFuture>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <vector>

namespace cindral {

namespace {

QString languageCode(const QLocale& locale) {
  return QLocale::languageToCode(locale.language());
}

bool isTableLanguage(const QString& language) {
  for (const char16_t* code : {""" + supported + """}) {
    if (language == QStringView(code)) return true;
  }
  return false;
}

QString localeText(const QLocale& locale) {
  // QLocale("xx") degrades to C, whose BCP 47 name would claim "en".
  return locale.language() == QLocale::C ? QStringLiteral("C") : locale.bcp47Name();
}

struct CurrentTable {
  QMutex mutex;
  std::shared_ptr<const AppLocalizations> table;
  // Every table ever installed, so references from of() never dangle. A table
  // is one pointer in size and the locale changes only at the user's request.
  std::vector<std::shared_ptr<const AppLocalizations>> installed;
};

CurrentTable& currentTable() {
  static CurrentTable c;
  return c;
}

}  // namespace

const AppLocalizationsDelegate AppLocalizations::delegate{};

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::fromTable(QStringView text) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(text.utf16()), text.size());
}

const AppLocalizations& AppLocalizations::of() {
  CurrentTable& c = currentTable();
  QMutexLocker lock(&c.mutex);
  if (!c.table) throw std::logic_error("AppLocalizations::of() called before a text table was installed");
  return *c.table;
}

std::shared_ptr<const AppLocalizations> AppLocalizations::current() {
  CurrentTable& c = currentTable();
  QMutexLocker lock(&c.mutex);
  return c.table;
}

void AppLocalizations::install(std::shared_ptr<const AppLocalizations> table) {
  CurrentTable& c = currentTable();
  QMutexLocker lock(&c.mutex);
  if (table) c.installed.push_back(table);
  c.table = std::move(table);
}

const QList<QLocale>& AppLocalizations::supportedLocales() {
  static const QList<QLocale> locales{
""" + locales + """};
  return locales;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
  const QString language = languageCode(locale);
  if (language == u"zh" && locale.territory() == QLocale::Taiwan) return std::make_unique<AppLocalizationsZhTw>();
""" + by_language + """
  throw UnsupportedLocaleError(
      "AppLocalizations.delegate failed to load unsupported locale \\"" + localeText(locale).toStdString() +
      "\\". This is likely an issue with the localizations generation tool. Please report it together with "
      "the generator's input (the key registry and the text files).");
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const {
  return isTableLanguage(languageCode(locale));
}

QFuture<std::shared_ptr<const AppLocalizations>> AppLocalizationsDelegate::load(const QLocale& locale) const {
  using Table = std::shared_ptr<const AppLocalizations>;
  try {
    return QtFuture::makeReadyFuture(Table(lookupAppLocalizations(locale)));
  } catch (...) {
    return QtFuture::makeExceptionalFuture<Table>(std::current_exception());
  }
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const {
  return false;
}

}  // namespace cindral
"""


QML_PARAM = {"int": "qint64", "string": "const QString&", "object": "const QString&"}


def gen_object_header(keys, order):
    methods = "\n".join(
        f"  Q_INVOKABLE QString {n}(" + ", ".join(f"{QML_PARAM[t]} {p}" for p, t in keys[n].params) + ") const;"
        for n in method_keys(keys, order))
    return HEADER + """#pragma once

#include <QLocale>
#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <memory>

namespace cindral {

class AppLocalizations;
class L10n;

// The keys with parameters, for QML: reached as L10n.fn so that a binding such
// as `L10n.fn.settingsVersion(v)` reads the notifying property `fn` and runs
// again after a locale change (a plain invokable call would not).
class L10nMethods : public QObject {
  Q_OBJECT
 public:
  explicit L10nMethods(L10n* owner);
""" + methods + """

 private:
  L10n* owner_;
};

// The QML face of the current text table, registered as the singleton L10n.
// Text keys are properties (`L10n.commonConfirm`), held as a property map so
// that thousands of keys cost no generated meta-object code; keys with
// parameters are methods of `L10n.fn`. setLocale refreshes every text, which
// notifies the bindings that read it, and emits localeChanged, which makes
// bindings through `fn` run again. QML cannot write the texts.
class L10n : public QQmlPropertyMap {
  Q_OBJECT
  Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
  Q_PROPERTY(cindral::L10nMethods* fn READ fn NOTIFY localeChanged)

 public:
  explicit L10n(QObject* parent = nullptr);

  // The process-wide object (owned by C++, never by a QML engine).
  static L10n* instance();

  // Switches the text table: loads the locale's table through the delegate,
  // installs it as AppLocalizations::of() and refreshes every text. The same
  // locale again changes nothing; an unsupported one returns false and keeps
  // the current table.
  bool setLocale(const QLocale& locale);
  QLocale locale() const { return locale_; }
  // BCP 47 name of the current locale ("zh-TW"), empty before setLocale.
  QString localeName() const;

  L10nMethods* fn() { return &methods_; }
  // The current table, or null before the first setLocale; texts read as
  // empty until then.
  const AppLocalizations* table() const { return table_.get(); }

 signals:
  void localeChanged();

 protected:
  QVariant updateValue(const QString& key, const QVariant& input) override;

 private:
  QLocale locale_;
  bool hasLocale_ = false;
  std::shared_ptr<const AppLocalizations> table_;
  L10nMethods methods_;
};

// Registers L10n::instance() as the QML singleton `L10n` of the module
// "Cindral.L10n" 1.0. Call once, before QML that imports it is loaded.
void registerL10nQmlSingleton();

}  // namespace cindral
"""


def gen_object_source(keys, order):
    out = [HEADER, """#include "l10n/generated/l10n_object.h"

#include <QFuture>
#include <QQmlEngine>
#include <QVariantHash>

#include "l10n/generated/app_localizations.h"

namespace cindral {

L10nMethods::L10nMethods(L10n* owner) : QObject(owner), owner_(owner) {}

L10n::L10n(QObject* parent) : QQmlPropertyMap(this, parent), methods_(this) {
  // Every key exists from the start, so bindings never read undefined.
  QVariantHash empty;
  for (int i = 0; i < AppLocalizations::textKeyCount(); ++i)
    empty.insert(QString::fromLatin1(AppLocalizations::textKeyName(i)), QString());
  insert(empty);
}

L10n* L10n::instance() {
  static L10n* object = new L10n;  // lives as long as the process, like the tables
  return object;
}

bool L10n::setLocale(const QLocale& locale) {
  const auto& delegate = AppLocalizations::delegate;
  if (!delegate.isSupported(locale)) return false;
  if (hasLocale_ && locale == locale_) return true;
  std::shared_ptr<const AppLocalizations> table;
  try {
    table = delegate.load(locale).result();
  } catch (const std::exception&) {
    return false;
  }
  table_ = table;
  locale_ = locale;
  hasLocale_ = true;
  AppLocalizations::install(std::move(table));
  QVariantHash texts;
  for (int i = 0; i < AppLocalizations::textKeyCount(); ++i)
    texts.insert(QString::fromLatin1(AppLocalizations::textKeyName(i)), table_->textById(i));
  insert(texts);
  emit localeChanged();
  return true;
}

QString L10n::localeName() const {
  return hasLocale_ ? locale_.bcp47Name() : QString();
}

QVariant L10n::updateValue(const QString& key, const QVariant&) {
  return value(key);  // texts are read-only
}

void registerL10nQmlSingleton() {
  // A callback rather than a registered instance, so that several engines (the
  // application's and those of tests) can share the one object.
  qmlRegisterSingletonType<L10n>("Cindral.L10n", 1, 0, "L10n", [](QQmlEngine*, QJSEngine*) -> QObject* {
    L10n* object = L10n::instance();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
  });
  qmlRegisterUncreatableType<L10nMethods>("Cindral.L10n", 1, 0, "L10nMethods",
                                          QStringLiteral("reached as L10n.fn"));
}

"""]
    for n in method_keys(keys, order):
        params = keys[n].params
        sig = ", ".join(f"{QML_PARAM[t]} {p}" for p, t in params)
        args = ", ".join(p for p, _ in params)
        out.append(f"QString L10nMethods::{n}({sig}) const {{\n"
                   f"  const AppLocalizations* t = owner_->table();\n"
                   f"  return t ? t->{n}({args}) : QString();\n}}\n")
    out.append("\n}  // namespace cindral\n")
    return "".join(out)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)
    os.replace(tmp, path)


def output_files():
    names = ["app_localizations.h", "app_localizations.cpp", "app_localizations_keys.cpp",
             "l10n_object.h", "l10n_object.cpp"]
    for lang in LANGUAGES:
        names += [f"app_localizations_{file_suffix(lang)}.h", f"app_localizations_{file_suffix(lang)}.cpp"]
    return names


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", help="folder with keys/ and strings/")
    ap.add_argument("--out", help="output folder")
    ap.add_argument("--list-outputs", action="store_true", help="print the generated file names and stop")
    args = ap.parse_args(argv)
    if args.list_outputs:
        print(";".join(output_files()))
        return 0
    if not args.data or not args.out:
        ap.error("--data and --out are required")

    errors = Errors()
    keys, order, areas = read_registry(args.data, errors)
    texts = read_strings(args.data, keys, areas, errors)
    if errors.items:
        for e in errors.items:
            print(f"l10n_gen: error: {e}", file=sys.stderr)
        print(f"l10n_gen: {len(errors.items)} error(s) in the text data", file=sys.stderr)
        return 1

    os.makedirs(args.out, exist_ok=True)
    files = {
        "app_localizations.h": gen_abstract_header(keys, order),
        "app_localizations.cpp": gen_frame_source(),
        "app_localizations_keys.cpp": gen_keys_source(keys, order),
        "l10n_object.h": gen_object_header(keys, order),
        "l10n_object.cpp": gen_object_source(keys, order),
    }
    for lang in LANGUAGES:
        files[f"app_localizations_{file_suffix(lang)}.h"] = gen_lang_header(lang, keys, order, texts)
        files[f"app_localizations_{file_suffix(lang)}.cpp"] = gen_lang_source(lang, keys, order, texts)
    for name, content in files.items():
        write_if_changed(os.path.join(args.out, name), content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
