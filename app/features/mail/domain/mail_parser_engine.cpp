/*
 * Turns the text of a broker mail into trades with the help of a template. parse lets matchModel
 * choose the template by score, and parseWithModel then normalizes the text, splits it into blocks
 * and runs parseBlock on each. parseBlock reads the "label: value" lines, looks each field up
 * through the template's rules, and falls back to scanning the block or computing a value from
 * others. The order of steps matters, since later ones rely on the half-width punctuation and
 * plain newlines that normalize produces. No state is kept between calls apart from constant
 * tables and compiled expressions.
 */
#include "features/mail/domain/mail_parser_engine.h"

#include "features/mail/domain/mail_regex.h"

namespace cindral {

namespace mail_parser {

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

QStringList u8list(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}

// An absent value and one of only whitespace are treated alike, so callers can move on to their
// next fallback in both cases.
bool isBlank(const std::optional<QString>& s) { return !s || s->trimmed().isEmpty(); }

// Tried by scanAction after the template's own words. A template word in the block would have been
// found first, so a word from this list can get its type only from the default map.
const QStringList& actionScanTail() {
  static const QStringList list = u8list({"買入", "买入", "買進", "买进", "沽出", "沽售", "賣出", "卖出", "Sell", "Buy",
                                          "買入", "股息", "分红", "利息", "存入", "提款"});
  return list;
}

// A date with carry-over of out-of-range parts, as local wall-clock time.
QDateTime localDate(int y, int mo, int d, int h, int mi, int s) {
  // Counting from 1 January lets out-of-range parts roll over: 2024, month 14, day 31 goes to 1
  // February 2025 and then 30 days on, to 3 March 2025.
  const QDate date = QDate(y, 1, 1).addMonths(mo - 1).addDays(d - 1);
  // The time is added as seconds because QTime rejects an hour of 24, whereas here it becomes
  // midnight of the next day.
  return QDateTime(date, QTime(0, 0)).addSecs(qint64(h) * 3600 + qint64(mi) * 60 + s);
}

// An optional group that took no part in the match reads as 0, so a date without a time means
// midnight.
int capInt(const QRegularExpressionMatch& m, int group) {
  return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt();
}

}  // namespace

// Each keyword counts once per place, however often it occurs there: 12 for the subject, 10 for
// the sender, 4 for the text. One keyword in all three places plus one matching sender pattern
// gives 26 + 12 = 38.
int score(const MailModel& model, const MailParseInput& input) {
  const QString subject = input.subject.toLower();
  const QString sender = input.from.toLower();
  const QString text = input.text.toLower();
  int total = 0;
  for (const QString& k : model.keywords) {
    const QString keyword = k.toLower().trimmed();
    // Every string contains the empty string, so a blank keyword would add 26 points to any mail.
    if (keyword.isEmpty()) continue;
    if (subject.contains(keyword)) total += 12;
    if (sender.contains(keyword)) total += 10;
    if (text.contains(keyword)) total += 4;
  }
  for (const QString& p : model.senderPatterns) {
    const QString pattern = p.toLower().trimmed();
    if (!pattern.isEmpty() && sender.contains(pattern)) total += 12;
  }
  return total;
}

std::optional<MailModel> bestModel(const QList<MailModel>& models, const MailParseInput& input) {
  const MailModel* best = nullptr;
  int bestScore = 0;
  for (const MailModel& m : models) {
    const int s = score(m, input);
    // The strict comparison from 0 means a template that matches nothing is never chosen, and on a
    // tie the earlier one in the list stays.
    if (s > bestScore) {
      best = &m;
      bestScore = s;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

MailModel matchModel(const MailParseInput& input, const QList<MailModel>& systemModels,
                     const QList<MailModel>& userModels) {
  // User templates take precedence whatever the scores: one that earns 4 points from a word in the
  // text beats a built-in one with 38.
  if (auto user = bestModel(userModels, input)) return *user;
  // Templates without keywords are kept out of the scoring and serve only as the fallback below.
  QList<MailModel> keyed;
  for (const MailModel& m : systemModels) {
    if (!m.keywords.isEmpty()) keyed << m;
  }
  if (auto system = bestModel(keyed, input)) return *system;
  bool cjk = false;
  for (const QChar c : input.subject + input.text) {
    // The range spans the common CJK ideographs. A single one in the subject or text is enough to
    // select the Chinese template.
    if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) {
      cjk = true;
      break;
    }
  }
  const QString wanted = cjk ? QStringLiteral("system_generic_zh") : QStringLiteral("system_generic_en");
  for (const MailModel& m : systemModels) {
    if (m.id == wanted) return m;
  }
  // With an empty list, value(0) returns a default-constructed template instead of failing.
  return systemModels.value(0);
}

QString normalize(const QString& input) {
  QString s = input;
  // The pair must be replaced before the lone carriage return; otherwise each CRLF would become
  // two newlines.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(u'\r', u'\n');
  s.replace(QChar(0x00A0), u' ');
  s.remove(QChar(0x200B));
  // Full-width punctuation is mapped to ASCII because the label, parenthesis and number patterns
  // further on look for the ASCII forms.
  s.replace(QChar(0xFF1A), u':');
  s.replace(QChar(0xFF0C), u',');
  s.replace(QChar(0xFF0E), u'.');
  s.replace(QChar(0xFF08), u'(');
  s.replace(QChar(0xFF09), u')');
  static const QList<QRegularExpression> quotes{
      mailRegex(QStringLiteral("\\n\\s*On .*wrote:"), true),
      mailRegex(QStringLiteral("\\n\\s*-{2,}\\s*Original Message\\s*-{2,}"), true),
      mailRegex(u8("\\n\\s*在 .*写道:")),
      mailRegex(QStringLiteral("\\n\\s*From:\\s"), true),
  };
  // The first pattern in the list that matches past position 0 cuts the text, even if another
  // would match earlier in it. A match at position 0 is ignored because cutting there would leave
  // nothing to parse.
  for (const QRegularExpression& re : quotes) {
    const auto m = re.match(s);
    if (m.hasMatch() && m.capturedStart() > 0) {
      s.truncate(m.capturedStart());
      break;
    }
  }
  // A line holding only "--" starts the signature, and everything from there on is dropped, again
  // unless that would empty the text.
  static const QRegularExpression signature = mailRegex(QStringLiteral("\\n--\\s*\\n"));
  if (const auto m = signature.match(s); m.hasMatch() && m.capturedStart() > 0) s.truncate(m.capturedStart());
  return s.trimmed();
}

// A separator line ends a block and is dropped. A heading or action line ends one only if the
// lines so far already look like a trade, and then opens the next. "Buy: ABC", "Qty: 100", "Sell:
// XYZ", "Qty: 50" splits before "Sell", because the first two lines hold both a trade word and a
// digit.
QStringList splitBlocks(const QString& text) {
  // Needs at least three of the characters - _ =, which may be mixed or spaced out, as in "- - -".
  static const QRegularExpression separator = mailRegex(QStringLiteral("^\\s*(?:[-_=]\\s*){3,}$"));
  static const QRegularExpression heading = mailRegex(
      u8("^\\s*(?:網上訂單|网上订单|交易通知|執行交易通知|执行交易通知|Trade Confirmation|Transaction Notification)"),
      true);
  static const QRegularExpression actionLine =
      mailRegex(u8("^\\s*[・•\\-*]?\\s*(?:買入|买入|沽出|沽售|賣出|卖出|Sell|Buy)\\s*:"), true);
  static const QStringList tradeWords =
      u8list({"買入", "买入", "沽出", "沽售", "賣出", "卖出", "sell", "buy", "指示類別", "action", "side"});
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  // Asking for a digit as well as a trade word keeps a title or greeting together with the trade
  // that follows it. The words are listed in lower case because they are compared with lowered
  // text.
  auto looksLikeTrade = [](const QStringList& lines) {
    const QString block = lines.join(u'\n');
    const QString lower = block.toLower();
    bool word = false;
    for (const QString& w : tradeWords) {
      if (lower.contains(w)) {
        word = true;
        break;
      }
    }
    return word && block.contains(digit);
  };
  QStringList blocks;
  QStringList current;
  auto close = [&] {
    const QString block = current.join(u'\n');
    if (!block.trimmed().isEmpty()) blocks << block;
    current.clear();
  };
  for (const QString& line : text.split(u'\n')) {
    if (separator.match(line).hasMatch()) {
      close();
      continue;
    }
    if ((heading.match(line).hasMatch() || actionLine.match(line).hasMatch()) && looksLikeTrade(current)) close();
    current << line;
  }
  close();
  // Text made up only of separators or blanks yields no block, so the whole text is returned;
  // callers get at least one element.
  if (blocks.isEmpty()) blocks << text;
  return blocks;
}

// Applied to template labels and mail labels alike, so the two can be compared. Case, spacing,
// colons and bracketed additions vanish: "Executed Price (HKD)" becomes "executedprice". Other
// punctuation stays, so "Order No." becomes "orderno.". The full-width colon is handled here too
// because template labels do not pass through normalize.
QString normalizeLabel(const QString& label) {
  static const QRegularExpression parens(QStringLiteral("\\([^)]*\\)"));
  static const QRegularExpression brackets(QStringLiteral("\\[[^\\]]*\\]"));
  static const QRegularExpression space = mailRegex(QStringLiteral("\\s+"));
  QString s = label.toLower();
  s.remove(parens);
  s.remove(brackets);
  s.remove(space);
  s.remove(QChar(0xFF1A));
  s.remove(u':');
  return s.trimmed();
}

QList<LabelValue> labels(const QString& block) {
  static const QRegularExpression bullet = mailRegex(u8("^[・•\\-*·]\\s*"));
  // The label cannot contain a colon, so the first one splits the line: "Time: 10:30" gives "Time"
  // and "10:30". Lines without a colon, or with more than 60 characters before it, are not labels.
  static const QRegularExpression line = mailRegex(QStringLiteral("^([^:]{1,60})\\s*:\\s*(.*)$"));
  QList<LabelValue> out;
  for (const QString& raw : block.split(u'\n')) {
    QString text = raw.trimmed();
    text.remove(bullet);
    if (text.isEmpty()) continue;
    const auto m = line.match(text);
    if (!m.hasMatch()) continue;
    const QString label = m.captured(1).trimmed();
    if (label.isEmpty()) continue;
    // Entries with an empty value are kept; find passes over them and goes on looking.
    out.append({label, normalizeLabel(label), m.captured(2).trimmed()});
  }
  return out;
}

// The order of the rule's labels outranks the order of the lines. With labels "Executed Qty",
// "Qty" and the lines "Qty: 500", "Executed Qty: 300", the result is 300. A null rule, meaning the
// template lacks that field, gives none.
std::optional<QString> find(const QList<LabelValue>& lines, const MailFieldRule* rule) {
  if (!rule) return std::nullopt;
  QStringList excludes;
  for (const QString& e : rule->excludeLabels) {
    const QString n = normalizeLabel(e);
    // An exclude such as "(HKD)" normalizes to nothing and would then rule out every line, since
    // any label contains the empty string.
    if (!n.isEmpty()) excludes << n;
  }
  for (const QString& l : rule->labels) {
    const QString wanted = normalizeLabel(l);
    if (wanted.isEmpty()) continue;
    for (const LabelValue& line : lines) {
      bool excluded = false;
      for (const QString& e : excludes) {
        if (line.normalizedLabel.contains(e)) {
          excluded = true;
          break;
        }
      }
      if (excluded) continue;
      // Containment lets a longer mail label match a shorter template label, but not the other way
      // round.
      if (line.normalizedLabel.contains(wanted) && !line.value.isEmpty()) return line.value;
    }
  }
  return std::nullopt;
}

// The template's map is searched in full before the default one, and in each the first key
// contained in the text wins. "Market Buy" thus maps to "buy" unless a template entry catches it
// first.
std::optional<QString> mapAction(const QString& text, const MailModel& model) {
  const QString t = text.trimmed().toLower();
  if (t.isEmpty()) return std::nullopt;
  for (const MailTextMap* map : {&model.actionMap, &defaultMailActionMap()}) {
    for (const auto& [key, value] : *map) {
      const QString k = key.toLower();
      if (k == t || t.contains(k)) return value;
    }
  }
  return std::nullopt;
}

std::optional<ActivityType> activityType(const std::optional<QString>& key) {
  if (!key) return std::nullopt;
  const ActivityType type = activityTypeFromStorage(key->toStdString());
  // Turns the unknown type into none, so callers need only test whether a type is present.
  if (type == ActivityType::unknown) return std::nullopt;
  return type;
}

// Returns the word found, not its type; parseBlock passes it to mapAction afterwards. The order of
// the word lists decides, not the position in the block.
std::optional<QString> scanAction(const QString& block, const MailModel& model) {
  const QString lower = block.toLower();
  for (const auto& entry : model.actionMap) {
    if (lower.contains(entry.first.toLower())) return entry.first;
  }
  for (const QString& word : actionScanTail()) {
    if (lower.contains(word.toLower())) return word;
  }
  return std::nullopt;
}

// A code in parentheses wins over the text around it: "ABC Corp (1234.HK)" gives "1234.HK".
// Without one, the first run of code characters is taken, so "700 ABC" gives "700". Text with no
// such character, such as a purely Chinese name, is returned tidied but whole.
std::optional<QString> cleanSymbol(const std::optional<QString>& raw) {
  if (!raw) return std::nullopt;
  QString s = raw->trimmed();
  static const QRegularExpression code = mailRegex(QStringLiteral("\\(([A-Z0-9.\\-]{1,20})\\)"));
  if (const auto m = code.match(s); m.hasMatch()) s = m.captured(1);
  static const QRegularExpression bullet = mailRegex(u8("^[・•\\-*·]\\s*"));
  static const QRegularExpression spaces = mailRegex(QStringLiteral("\\s+"));
  s.remove(bullet);
  s.replace(spaces, QStringLiteral(" "));
  s = s.trimmed();
  if (s.isEmpty()) return std::nullopt;
  static const QRegularExpression run = mailRegex(QStringLiteral("[A-Z0-9][A-Z0-9.\\-]{0,19}"));
  if (const auto m = run.match(s); m.hasMatch()) return m.captured(0);
  return s;
}

std::optional<Decimal> decimal(const std::optional<QString>& text) {
  if (isBlank(text)) return std::nullopt;
  QString s = text->trimmed();
  // Accounting style writes negatives in parentheses: "(1,234.50)" becomes "-1,234.50" here and
  // "-1234.50" once the comma is removed.
  if (s.startsWith(u'(') && s.endsWith(u')') && s.size() >= 2) s = u'-' + s.mid(1, s.size() - 2);
  static const QRegularExpression codes =
      mailRegex(QStringLiteral("USD|HKD|CNY|RMB|GBP|EUR|JPY|CAD|AUD|SGD|TWD|CHF"), true);
  s.remove(codes);
  for (const char* sign : {"US$", "HK$", "$", "¥", "€", "£"}) s.remove(u8(sign));
  static const QRegularExpression units = mailRegex(u8("股數|股数|股|shares|share|units|unit"), true);
  s.remove(units);
  s.remove(u',');
  static const QRegularExpression other(QStringLiteral("[^0-9.\\-]"));
  s.remove(other);
  // Text without digits, such as "N/A", has been reduced to nothing by now and counts as no value,
  // not as zero.
  if (s.isEmpty() || s == u"-" || s == u".") return std::nullopt;
  return Decimal::tryParse(s.toStdString());
}

// The order of the tests decides when several currencies occur, so "USD/HKD" gives USD. RMB is
// reported as CNY. A bare "$" gives none, as several currencies use it, and the caller goes on to
// its next source.
std::optional<QString> currencyCode(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString s = text->toUpper();
  auto word = [&s](const char* code) {
    // The word boundaries keep a code from matching inside a longer word: "USD 100" counts, "USDT"
    // does not.
    const QRegularExpression re = mailRegex(QStringLiteral("\\b%1\\b").arg(QLatin1String(code)));
    return re.match(s).hasMatch();
  };
  if (s.contains(u"US$") || word("USD")) return QStringLiteral("USD");
  if (s.contains(u"HK$") || word("HKD")) return QStringLiteral("HKD");
  if (word("CNY") || word("RMB")) return QStringLiteral("CNY");
  for (const char* code : {"GBP", "EUR", "JPY", "CAD", "AUD", "SGD", "TWD", "CHF"}) {
    if (word(code)) return QString::fromLatin1(code);
  }
  return std::nullopt;
}

// Tries the strict full-string form first, then looser dates found anywhere in the text, and last
// a time on its own. Apart from an ISO value with a zone, the numbers are read as local time. None
// means that no form matched.
std::optional<QDateTime> parseDate(const std::optional<QString>& value, const QDateTime& mailTime) {
  if (isBlank(value)) return std::nullopt;
  const QString s = value->trimmed();
  static const QRegularExpression iso = mailRegex(QStringLiteral(
      "^(\\d{4})-?(\\d{2})-?(\\d{2})(?:[T ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?)?\\s*"
      "(Z|[+-]\\d{2}(?::?\\d{2})?)?$"),
                                                   true);
  if (const auto m = iso.match(s); m.hasMatch()) {
    QDateTime local = localDate(capInt(m, 1), capInt(m, 2), capInt(m, 3), capInt(m, 4), capInt(m, 5), capInt(m, 6));
    if (!m.capturedView(7).isEmpty()) {
      // Padding and cutting to three digits yields milliseconds: "5" becomes 500 and "123456"
      // becomes 123.
      const QString frac = (m.captured(7) + QStringLiteral("000")).left(3);
      local = local.addMSecs(frac.toInt());
    }
    const QString zone = m.captured(8).toUpper();
    if (zone.isEmpty()) return local;
    int offset = 0;
    if (zone != u"Z") {
      const QString digits = zone.mid(1).remove(u':');
      offset = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
      if (zone.startsWith(u'-')) offset = -offset;
    }
    // The same clock reading is taken as UTC and the offset subtracted: 10:30+08:00 has an offset
    // of 28800 seconds, so it becomes 02:30 UTC and is then converted to local time.
    const QDateTime utc(local.date(), local.time(), Qt::UTC);
    return utc.addSecs(-offset).toLocalTime();
  }
  static const QString time = QStringLiteral("(\\d{1,2}):(\\d{2})(?::(\\d{2}))?");
  // Catches what the ISO form refuses, such as one-digit months, slashes or surrounding text:
  // "2024/1/5 9:30".
  static const QRegularExpression ymd =
      mailRegex(QStringLiteral("(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T]") + time + QStringLiteral(")?"));
  if (const auto m = ymd.match(s); m.hasMatch()) {
    return localDate(capInt(m, 1), capInt(m, 2), capInt(m, 3), capInt(m, 4), capInt(m, 5), capInt(m, 6));
  }
  static const QRegularExpression cjk =
      mailRegex(u8("(\\d{4})年(\\d{1,2})月(\\d{1,2})日(?:\\s*") + time + QStringLiteral(")?"));
  if (const auto m = cjk.match(s); m.hasMatch()) {
    return localDate(capInt(m, 1), capInt(m, 2), capInt(m, 3), capInt(m, 4), capInt(m, 5), capInt(m, 6));
  }
  static const QRegularExpression dmy =
      mailRegex(QStringLiteral("(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s*") + time + QStringLiteral(")?"));
  if (const auto m = dmy.match(s); m.hasMatch()) {
    const int a = capInt(m, 1);
    const int b = capInt(m, 2);
    // A first number below 13 is taken as the month, so 03/04/2024 is 4 March. In 25/04/2024 it
    // cannot be one, so the two swap and the result is 25 April.
    const int month = a < 13 ? a : b;
    const int day = a < 13 ? b : a;
    return localDate(capInt(m, 3), month, day, capInt(m, 4), capInt(m, 5), capInt(m, 6));
  }
  static const QRegularExpression onlyTime = mailRegex(QStringLiteral("^") + time + QStringLiteral("$"));
  if (const auto m = onlyTime.match(s); m.hasMatch()) {
    // A time alone is placed on the day the mail was received, taken in local time like the other
    // dates.
    const QDate day = mailTime.toLocalTime().date();
    return localDate(day.year(), day.month(), day.day(), capInt(m, 1), capInt(m, 2), capInt(m, 3));
  }
  return std::nullopt;
}

// The checks run from the most to the least restrictive: a failure word gives draft, a waiting
// word gives pending, and only then can the numbers make the trade posted. The words are looked
// for in the whole block as well as in the status field, so they count without a status label.
QString status(const std::optional<QString>& statusValue, const QString& block, const std::optional<Decimal>& price,
               const std::optional<Decimal>& quantity, const std::optional<Decimal>& amount,
               std::optional<ActivityType> type) {
  const QString joined = (statusValue.value_or(QString()) + u' ' + block).toLower();
  for (const char* w : {"未能執行", "未能执行", "failed", "rejected", "cancelled", "canceled", "取消"}) {
    if (joined.contains(u8(w))) return QStringLiteral("draft");
  }
  for (const char* w : {"有待執行", "有待执行", "pending", "partial", "部分成交"}) {
    if (joined.contains(u8(w))) return QStringLiteral("pending");
  }
  static const QRegularExpression outstanding =
      mailRegex(u8("(?:待成交|餘下數量|余下数量|outstanding qty)\\s*:?\\s*([0-9.,]+)"), true);
  // Every outstanding quantity in the block is checked. "待成交: 200" makes the trade pending, while
  // a 0 does not hold it back.
  auto it = outstanding.globalMatch(block);
  while (it.hasNext()) {
    const auto n = decimal(it.next().captured(1));
    if (n && *n > Decimal()) return QStringLiteral("pending");
  }
  // Quantity and amount include those parseBlock has derived, so a price and a quantity are enough
  // even when no action was recognised.
  if ((type && (quantity || amount)) || (price && amount)) return QStringLiteral("posted");
  return QStringLiteral("draft");
}

// Each field has a chain of sources, tried only while the earlier ones gave nothing. The derived
// values come after the labelled ones, and the status comes last because it depends on them.
std::optional<ParsedTrade> parseBlock(const QString& block, const MailModel& model, const QDateTime& receivedAt) {
  const QList<LabelValue> lines = labels(block);
  std::optional<QString> actionText = find(lines, model.field(QStringLiteral("action")));
  std::optional<QString> symbolCandidate;
  // Some mails use the action itself as the label. In "Buy: ABC" the label supplies the action and
  // the value is kept as a possible symbol.
  if (!actionText) {
    for (const LabelValue& line : lines) {
      if (!line.value.isEmpty() && activityType(mapAction(line.label, model))) {
        actionText = line.label;
        symbolCandidate = line.value;
        break;
      }
    }
  }
  // Last resort: any action word in the block, whether on a labelled line or not.
  if (!actionText) actionText = scanAction(block, model);

  std::optional<QString> rawSymbol = find(lines, model.field(QStringLiteral("symbol")));
  // The symbol sources run from the labelled field over the value beside the action word and a
  // code in parentheses to the first word after an action, so "Sell: XYZ 100" gives "XYZ".
  if (isBlank(rawSymbol)) rawSymbol = symbolCandidate;
  if (isBlank(rawSymbol)) {
    static const QRegularExpression code = mailRegex(QStringLiteral("\\(([A-Z0-9][A-Z0-9.\\-]{0,19})\\)"));
    if (const auto m = code.match(block); m.hasMatch()) rawSymbol = m.captured(1);
  }
  if (isBlank(rawSymbol)) {
    static const QRegularExpression after =
        mailRegex(u8("^\\s*[・•\\-*]?\\s*(?:買入|买入|沽出|沽售|賣出|卖出|Sell|Buy)\\s*:\\s*(\\S+)"), true);
    for (const QString& line : block.split(u'\n')) {
      if (const auto m = after.match(line); m.hasMatch()) {
        rawSymbol = m.captured(1);
        break;
      }
    }
  }

  // field returns null for a key the template does not define and find turns that into none, so a
  // template may leave out any field.
  const auto value = [&](const char* key) { return find(lines, model.field(QString::fromLatin1(key))); };
  const std::optional<QString> nameValue = value("name");
  const std::optional<QString> priceText = value("price");
  std::optional<Decimal> quantity = decimal(value("quantity"));
  const std::optional<Decimal> price = decimal(priceText);
  std::optional<Decimal> amount = decimal(value("amount"));
  const std::optional<Decimal> fee = decimal(value("fee"));
  const std::optional<Decimal> tax = decimal(value("tax"));
  const std::optional<QString> currencyValue = value("currency");
  const std::optional<QString> timeValue = value("time");

  const std::optional<ActivityType> type = actionText ? activityType(mapAction(*actionText, model)) : std::nullopt;
  const std::optional<QString> symbol = cleanSymbol(rawSymbol);
  std::optional<QString> name;
  if (!isBlank(nameValue)) {
    name = nameValue->trimmed();
  } else if (rawSymbol) {
    // Works on the raw text because cleanSymbol has already thrown the name away: "ABC Corp
    // (1234.HK)" gives the name "ABC Corp" beside the symbol "1234.HK".
    static const QRegularExpression before = mailRegex(QStringLiteral("^(.+?)\\s*\\([^)]+\\)"));
    if (const auto m = before.match(*rawSymbol); m.hasMatch() && !m.captured(1).trimmed().isEmpty()) {
      name = m.captured(1).trimmed();
    }
  }
  if (!name) name = symbol;

  // A missing quantity is amount divided by price, and the test for a positive price also prevents
  // a division by zero. If there is no exact quotient, 8 decimals are kept and the rest cut off:
  // 1000 / 3 gives 333.33333333, so a positive amount is not exceeded.
  if (!quantity && amount && price && *price > Decimal()) {
    if (auto exact = Decimal::exactQuotient(*amount, *price)) {
      quantity = *exact;
    } else {
      quantity = Decimal::divide(*amount, *price, 8, DecimalRounding::TowardZero);
    }
  }
  // Costs raise what a buy takes and lower what a sale brings. For 100 at 10 with fee 5 and tax 1,
  // the amount is 1006 for a buy, 994 for a sale and 1000 for any other or no type. A quantity
  // derived above never gets here, as it needed an amount.
  if (!amount && quantity && price) {
    Decimal total = *quantity * *price;
    const Decimal f = fee.value_or(Decimal());
    const Decimal t = tax.value_or(Decimal());
    if (type == ActivityType::buy) {
      total = total + f + t;
    } else if (type == ActivityType::sell) {
      total = total - f - t;
    }
    amount = total;
  }
  // An explicit currency field comes first, then a sign or code in the price text. The .HK suffix
  // is tested before the template default, so such a symbol gets HKD even under a USD template.
  QString currency;
  if (auto c = currencyCode(currencyValue)) {
    currency = *c;
  } else if (auto p = currencyCode(priceText)) {
    currency = *p;
  } else if (symbol && symbol->toUpper().endsWith(u".HK")) {
    currency = QStringLiteral("HKD");
  } else {
    currency = model.defaultCurrency.toUpper();
  }
  // A missing or unreadable time falls back to the time the mail was received.
  const QDateTime time = parseDate(timeValue, receivedAt).value_or(receivedAt);
  const QString state = status(value("status"), block, price, quantity, amount, type);
  // Drops greetings, footers and other blocks that hold no trade. A price on its own is not enough
  // to keep a block.
  if (!type && !symbol && !quantity && !amount) return std::nullopt;

  ParsedTrade trade;
  trade.type = type.value_or(ActivityType::unknown);
  trade.status = state;
  trade.currency = currency;
  trade.time = time;
  trade.symbol = symbol;
  trade.name = name;
  trade.quantity = quantity;
  trade.price = price;
  trade.amount = amount;
  trade.fee = fee;
  trade.tax = tax;
  trade.account = value("account");
  trade.orderId = value("orderId");
  trade.rawText = block;
  return trade;
}

}  // namespace mail_parser

MailParseResult MailParserEngine::parse(const MailParseInput& input, const QList<MailModel>& systemModels,
                                        const QList<MailModel>& userModels) {
  return parseWithModel(input, mail_parser::matchModel(input, systemModels, userModels));
}

// Can be called directly to force a certain template; parse differs only in choosing it. Blocks
// for which parseBlock returns none are left out, and the rest keep their order in the mail.
MailParseResult MailParserEngine::parseWithModel(const MailParseInput& input, const MailModel& model) {
  MailParseResult result{model, {}};
  const QString text = mail_parser::normalize(input.text);
  for (const QString& block : mail_parser::splitBlocks(text)) {
    if (auto trade = mail_parser::parseBlock(block, model, input.receivedAt)) result.trades << *trade;
  }
  // The result holds at least one trade: if no block gave any, a draft carries the normalized
  // text, the default currency and the time received.
  if (result.trades.isEmpty()) {
    ParsedTrade empty;
    empty.status = QStringLiteral("draft");
    empty.currency = model.defaultCurrency;
    empty.time = input.receivedAt;
    empty.rawText = text;
    result.trades << empty;
  }
  return result;
}

}  // namespace cindral
