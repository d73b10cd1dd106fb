/*
 * Turns the raw bytes of a mail into subject, sender name, plain text and HTML. parseRawEmail
 * reads the bytes as Latin-1, so one character stands for one byte, and parsePart walks the MIME
 * tree, splitting headers from body at each level. A leaf first undoes its transfer encoding and
 * then decodes its character set; multiparts join what their children give. Header texts go
 * through decodeRfc2047, and HTML is reduced by htmlToText. Only oversized input is reported as an
 * error; malformed content falls back to raw or empty text.
 */
#include "features/mail/domain/raw_email.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <iconv.h>

#include <cerrno>

namespace cindral {

namespace {

// The top message has depth 0, so levels 0 to 8 are read and a part at depth 9 comes back empty.
// This bounds the recursion on deeply nested mail.
constexpr int kMaxDepth = 8;

// An unset html means no HTML was found. For an HTML part, text holds the reduced form of the same
// content. Header names are stored in lower case.
struct MimePart {
  QHash<QString, QString> headers;
  QString text;
  std::optional<QString> html;
};

// Parameter names are in lower case, but values keep their case because a multipart boundary is
// case-sensitive.
struct ContentType {
  QString mimeType;
  QHash<QString, QString> params;
};

// Text back to bytes: one byte per character up to 255, UTF-8 above (only
// a decoded nested message can hold such characters).
QByteArray toBytes(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // This reverses the Latin-1 reading: U+00E9 goes back to the single byte 0xE9, where UTF-8
    // would give two bytes and spoil the later charset decoding.
    if (c.unicode() <= 0xFF) {
      out.append(static_cast<char>(c.unicode()));
    } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      // Both halves of a surrogate pair must be encoded together; one half alone has no valid
      // UTF-8 form.
      out.append(QString(text.mid(i, 2)).toUtf8());
      ++i;
    } else {
      out.append(QString(c).toUtf8());
    }
  }
  return out;
}

// The iconv name for a charset the decoder knows, else none.
std::optional<QByteArray> iconvName(const QString& name) {
  // The patterns expect a trimmed, lower-case name. A suffix is dropped: "iso_8859-1:1987" gives
  // "ISO-8859-1".
  static const QRegularExpression iso(QStringLiteral("^iso[-_ ]?8859[-_ ]?(\\d{1,2})(:\\d+)?$"));
  static const QRegularExpression windows(QStringLiteral("^(?:windows-|cp|x-cp)(874|125[0-8])$"));
  static const QRegularExpression dos(QStringLiteral("^(?:ibm|cp|ibm-)(\\d{3,5})$"));
  static const QRegularExpression utf16(QStringLiteral("^utf-?(16|32)(le|be)?$"));
  if (auto m = iso.match(name); m.hasMatch()) return "ISO-8859-" + m.captured(1).toLatin1();
  // This has to come before the dos check: "cp1252" fits both patterns and would otherwise become
  // "IBM1252".
  if (auto m = windows.match(name); m.hasMatch()) {
    return m.captured(1) == u"874" ? QByteArray("CP874") : "WINDOWS-" + m.captured(1).toLatin1();
  }
  if (auto m = dos.match(name); m.hasMatch()) {
    if (m.captured(1) == u"936") return QByteArray("GBK");
    if (m.captured(1) == u"949") return QByteArray("CP949");
    if (m.captured(1) == u"932") return QByteArray("SHIFT_JIS");
    return "IBM" + m.captured(1).toLatin1();
  }
  if (auto m = utf16.match(name); m.hasMatch()) return "UTF-" + m.captured(1).toLatin1() + m.captured(2).toUpper().toLatin1();
  // GBK contains GB2312 and CP949 contains EUC-KR, so mail labelled with the smaller set but using
  // characters of the larger one still decodes.
  static const QHash<QString, QByteArray> named{
      {QStringLiteral("gbk"), "GBK"},           {QStringLiteral("gb2312"), "GBK"},
      {QStringLiteral("gb18030"), "GBK"},       {QStringLiteral("x-gbk"), "GBK"},
      {QStringLiteral("euc-cn"), "GBK"},        {QStringLiteral("euc-jp"), "EUC-JP"},
      {QStringLiteral("eucjp"), "EUC-JP"},      {QStringLiteral("euc-kr"), "CP949"},
      {QStringLiteral("euckr"), "CP949"},       {QStringLiteral("ks_c_5601-1987"), "CP949"},
      {QStringLiteral("ksc5601"), "CP949"},     {QStringLiteral("ks_c_5601"), "CP949"},
      {QStringLiteral("korean"), "CP949"},      {QStringLiteral("shift_jis"), "SHIFT_JIS"},
      {QStringLiteral("shift-jis"), "SHIFT_JIS"}, {QStringLiteral("sjis"), "SHIFT_JIS"},
      {QStringLiteral("ms_kanji"), "SHIFT_JIS"}, {QStringLiteral("windows-31j"), "SHIFT_JIS"},
      {QStringLiteral("latin1"), "ISO-8859-1"}, {QStringLiteral("latin-1"), "ISO-8859-1"},
      {QStringLiteral("l1"), "ISO-8859-1"},     {QStringLiteral("us-ascii"), "ASCII"},
      {QStringLiteral("ascii"), "ASCII"},       {QStringLiteral("us"), "ASCII"},
  };
  if (auto it = named.constFind(name); it != named.constEnd()) return *it;
  return std::nullopt;
}

// Strict: none when the decoder is missing or rejects any byte.
std::optional<QString> iconvDecode(const QByteArray& bytes, const QByteArray& from) {
  iconv_t cd = iconv_open("UTF-8", from.constData());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out;
  out.reserve(bytes.size() * 2 + 16);
  char buffer[8192];
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  bool ok = true;
  while (true) {
    char* o = buffer;
    size_t oLeft = sizeof(buffer);
    // With no bytes left, null pointers are passed, which iconv takes as a request to reset its
    // state. An empty input goes this way and ends the loop at once.
    const size_t r = iconv(cd, inLeft ? &in : nullptr, inLeft ? &inLeft : nullptr, &o, &oLeft);
    out.append(buffer, static_cast<qsizetype>(o - buffer));
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    // E2BIG only means the buffer is full: its content is already appended and the input pointer
    // has moved on, so the next round continues from there. Any other error, such as an invalid or
    // cut-off sequence, rejects the whole text.
    if (errno == E2BIG) continue;
    ok = false;
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  QString text = QString::fromUtf8(out);
  // iconv keeps a byte-order mark of UTF-16/32 input; the text has none.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

QString decodeBody(const QString& body, const QString& transferEncoding, const QString& charset);
QByteArray undoTransferEncoding(const QString& body, const QString& transferEncoding, bool* ok);

// The earlier of the two kinds of blank line ends the headers, so a later one of the other kind
// stays in the body. Without a blank line everything counts as headers and the body is empty.
std::pair<QString, QString> splitHeaders(const QString& text) {
  const qsizetype crlf = text.indexOf(QStringLiteral("\r\n\r\n"));
  const qsizetype lf = text.indexOf(QStringLiteral("\n\n"));
  if (crlf < 0 && lf < 0) return {text, QString()};
  if (crlf >= 0 && (lf < 0 || crlf < lf)) return {text.left(crlf), text.mid(crlf + 4)};
  return {text.left(lf), text.mid(lf + 2)};
}

QHash<QString, QString> parseHeaders(const QString& block) {
  static const QRegularExpression fold(QStringLiteral("\\r?\\n[ \\t]+"));
  static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
  QString unfolded = block;
  // Folded lines must be joined before the split: "Subject: a" followed by an indented "b" becomes
  // "Subject: a b", where the second line would otherwise be lost.
  unfolded.replace(fold, QStringLiteral(" "));
  QHash<QString, QString> headers;
  for (const QString& line : unfolded.split(lineBreak)) {
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0) continue;
    const QString name = line.left(colon).trimmed().toLower();
    // The first header of a name wins; later duplicates are ignored.
    if (!headers.contains(name)) headers.insert(name, line.mid(colon + 1).trimmed());
  }
  return headers;
}

ContentType parseContentType(const QString& value) {
  ContentType type;
  // A missing header means plain text, the MIME default.
  if (value.trimmed().isEmpty()) {
    type.mimeType = QStringLiteral("text/plain");
    return type;
  }
  const QStringList pieces = value.split(u';');
  type.mimeType = pieces.first().trimmed().toLower();
  for (qsizetype i = 1; i < pieces.size(); ++i) {
    const qsizetype eq = pieces[i].indexOf(u'=');
    if (eq < 1) continue;
    QString v = pieces[i].mid(eq + 1).trimmed();
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"')) v = v.mid(1, v.size() - 2);
    type.params.insert(pieces[i].left(eq).trimmed().toLower(), v);
  }
  return type;
}

MimePart parsePart(const QString& text, int depth) {
  MimePart part;
  if (depth > kMaxDepth) return part;
  const auto [headerBlock, body] = splitHeaders(text);
  part.headers = parseHeaders(headerBlock);
  const ContentType type = parseContentType(part.headers.value(QStringLiteral("content-type")));
  const QString disposition = part.headers.value(QStringLiteral("content-disposition")).toLower();
  const QString encoding = part.headers.value(QStringLiteral("content-transfer-encoding"));

  if (type.mimeType == u"message/rfc822") {
    // Only the transfer encoding is undone: the inner message names its
    // own character sets and is read like a top-level message.
    bool ok = true;
    QByteArray bytes = undoTransferEncoding(body, encoding, &ok);
    // Reading the bytes as Latin-1 restores one character per byte, which the nested parsePart
    // relies on. If the encoding was broken, the body is parsed as it stands.
    const QString inner = ok ? QString::fromLatin1(bytes) : body;
    const MimePart nested = parsePart(inner, depth + 1);
    part.text = nested.text;
    part.html = nested.html;
    return part;
  }
  // This comes after the message/rfc822 case, so a forwarded mail sent as an attachment is still
  // read while other attachments add no text.
  if (disposition.startsWith(u"attachment")) return part;
  if (type.mimeType.startsWith(u"multipart/")) {
    const QString boundary = type.params.value(QStringLiteral("boundary"));
    if (boundary.isEmpty()) return part;
    QStringList texts;
    QStringList htmls;
    const QStringList pieces = body.split(QStringLiteral("--") + boundary);
    for (QString piece : pieces) {
      // The closing delimiter is the boundary followed by "--", so its piece starts with "--".
      // Skipping it also drops any text after the end of the multipart.
      if (piece.startsWith(QStringLiteral("--"))) continue;
      // This line break ends the delimiter line and does not belong to the part. Only one is
      // removed.
      if (piece.startsWith(QStringLiteral("\r\n"))) {
        piece.remove(0, 2);
      } else if (piece.startsWith(u'\n')) {
        piece.remove(0, 1);
      }
      if (piece.trimmed().isEmpty()) continue;
      const MimePart sub = parsePart(piece, depth + 1);
      // An HTML child adds to both lists, since its text was already derived from its markup.
      if (!sub.text.trimmed().isEmpty()) texts << sub.text;
      if (sub.html && !sub.html->trimmed().isEmpty()) htmls << *sub.html;
    }
    part.text = texts.join(QStringLiteral("\n\n"));
    if (!htmls.isEmpty()) part.html = htmls.join(QStringLiteral("\n\n"));
    return part;
  }
  const QString charset = type.params.value(QStringLiteral("charset"));
  if (type.mimeType == u"text/html") {
    const QString html = decodeBody(body, encoding, charset);
    part.text = htmlToText(html);
    part.html = html;
  } else if (type.mimeType == u"text/plain" || type.mimeType.isEmpty()) {
    // An empty type, as from a header that starts with ";", is read as plain text. Other types,
    // such as images, leave the part without text.
    part.text = decodeBody(body, encoding, charset);
  }
  return part;
}

QByteArray undoTransferEncoding(const QString& body, const QString& transferEncoding, bool* ok) {
  *ok = true;
  const QString encoding = transferEncoding.trimmed().toLower();
  if (encoding == u"base64") {
    QByteArray compact;
    compact.reserve(body.size());
    for (const QChar c : body) {
      // Line breaks are dropped because the strict decoder would reject them. A character above
      // 0xFF becomes "!", which is outside the alphabet, so decoding fails; cutting U+0141 to one
      // byte would turn it into a valid "A".
      if (!c.isSpace()) compact.append(static_cast<char>(c.unicode() <= 0xFF ? c.unicode() : '!'));
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      *ok = false;
      return {};
    }
    return *decoded;
  }
  if (encoding == u"quoted-printable") return raw_email_detail::quotedPrintableToBytes(body);
  // Every other encoding name, "7bit", "8bit" and none included, means the body is already the
  // content.
  return toBytes(body);
}

QString decodeBody(const QString& body, const QString& transferEncoding, const QString& charset) {
  bool ok = true;
  const QByteArray bytes = undoTransferEncoding(body, transferEncoding, &ok);
  if (!ok) return body;
  return raw_email_detail::decodeCharset(bytes, charset);
}

std::optional<QString> fromName(const QString& value) {
  if (value.trimmed().isEmpty()) return std::nullopt;
  // At least one character must stand before the "<", so a bare address in brackets yields no
  // name.
  static const QRegularExpression nameAndAddress(QStringLiteral("^(.+?)<[^>]+>$"));
  const auto m = nameAndAddress.match(value.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  QString name = m.captured(1).trimmed();
  if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) name = name.mid(1, name.size() - 2);
  // Quotes come off first because an encoded word may stand inside them; the second trim removes
  // blanks that decoding brings out.
  name = decodeRfc2047(name).trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace

namespace raw_email_detail {

QString decodeCharset(const QByteArray& bytes, const QString& charset) {
  const QString name = charset.trimmed().toLower();
  if (name.isEmpty() || name == u"utf-8" || name == u"utf8") return QString::fromUtf8(bytes);
  if (const auto iconv = iconvName(name)) {
    // A set that is unknown, or that rejects any byte, falls through to UTF-8, where invalid bytes
    // become replacement characters.
    if (auto text = iconvDecode(bytes, *iconv)) return *text;
  }
  return QString::fromUtf8(bytes);
}

QByteArray quotedPrintableToBytes(const QString& input) {
  QString text = input;
  // With line ends reduced to "\n", a soft line break is always "=" plus one character.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QByteArray out;
  out.reserve(text.size());
  auto hex = [](QChar c) -> int {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'=') {
      if (i + 1 < text.size() && text.at(i + 1) == u'\n') {
        ++i;
        continue;
      }
      if (i + 2 < text.size()) {
        const int hi = hex(text.at(i + 1));
        const int lo = hex(text.at(i + 2));
        // "=3D" gives 3 * 16 + 13 = 61, the "=" sign. Without two hex digits after it, the "=" is
        // kept as text.
        if (hi >= 0 && lo >= 0) {
          out.append(static_cast<char>(hi * 16 + lo));
          i += 2;
          continue;
        }
      }
      out.append('=');
    } else if (c.unicode() > 0xFF) {
      if (c.isHighSurrogate() && i + 1 < text.size()) {
        out.append(QString(text.mid(i, 2)).toUtf8());
        ++i;
      } else {
        out.append(QString(c).toUtf8());
      }
    } else {
      out.append(static_cast<char>(c.unicode()));
    }
  }
  return out;
}

}  // namespace raw_email_detail

ParsedEmailContent parseRawEmail(const QByteArray& raw) {
  // Checked before any decoding, so oversized input costs no further work; a mail of exactly the
  // limit is accepted.
  if (raw.size() > kRawEmailMaxBytes) throw RawEmailTooLargeError();
  const MimePart top = parsePart(QString::fromLatin1(raw), 0);
  ParsedEmailContent content;
  const QString trimmed = top.text.trimmed();
  if (!trimmed.isEmpty()) {
    content.text = trimmed;
  } else if (top.html) {
    content.text = htmlToText(*top.html);
  }
  content.subject = decodeRfc2047(top.headers.value(QStringLiteral("subject")));
  content.fromName = fromName(top.headers.value(QStringLiteral("from")));
  content.html = top.html;
  return content;
}

QString decodeRfc2047(const QString& text) {
  if (text.isEmpty()) return text;
  static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
  QString out;
  qsizetype last = 0;
  auto it = word.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    // The text between encoded words is copied as it is; last marks where the previous word ended.
    out += QStringView(text).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QString charset = m.captured(1);
    const QString encoded = m.captured(3);
    std::optional<QByteArray> bytes;
    if (m.captured(2).toUpper() == u"B") {
      QByteArray compact;
      for (const QChar c : encoded) {
        if (!c.isSpace()) compact.append(static_cast<char>(c.unicode() <= 0xFF ? c.unicode() : '!'));
      }
      if (auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors)) {
        bytes = *decoded;
      }
    } else {
      QString q = encoded;
      // In the Q form "_" stands for a space. It must be replaced before decoding, or a real
      // underscore written as "=5F" would also become a space.
      q.replace(u'_', u' ');
      bytes = raw_email_detail::quotedPrintableToBytes(q);
    }
    // A word whose base64 is broken stays in the text exactly as written.
    out += bytes ? raw_email_detail::decodeCharset(*bytes, charset) : m.captured(0);
  }
  out += QStringView(text).mid(last);
  return out;
}

QString htmlToText(const QString& html) {
  using RE = QRegularExpression;
  static const RE scripts(QStringLiteral("<(script|style)\\b[^>]*>[\\s\\S]*?</\\1\\s*>"), RE::CaseInsensitiveOption);
  static const RE comments(QStringLiteral("<!--[\\s\\S]*?-->"));
  static const RE br(QStringLiteral("<br\\s*/?\\s*>"), RE::CaseInsensitiveOption);
  static const RE closing(QStringLiteral("</(?:p|div|tr|li|h[1-6])\\s*>"), RE::CaseInsensitiveOption);
  static const RE td(QStringLiteral("<td\\b[^>]*>"), RE::CaseInsensitiveOption);
  static const RE tag(QStringLiteral("<[^>]*>"));
  static const RE decimal(QStringLiteral("&#([0-9]+);"));
  static const RE blanksBeforeBreak(QStringLiteral("[ \\t]+\\n"));
  static const RE manyBreaks(QStringLiteral("\\n{3,}"));
  QString s = html;
  // Scripts and styles go first, content included; stripping only their tags would leave the code
  // behind as text.
  s.replace(scripts, QString());
  s.replace(comments, QString());
  s.replace(br, QStringLiteral("\n"));
  s.replace(closing, QStringLiteral("\n"));
  s.replace(td, QStringLiteral("\t"));
  // Runs after the replacements that turn certain tags into breaks and tabs, since it removes
  // every tag left. A space keeps words on both sides of a tag apart.
  s.replace(tag, QStringLiteral(" "));
  s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  // Entities are decoded only once the tags are gone, or "&lt;b&gt;" would become "<b>" and be
  // stripped as markup.
  s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  {
    QString out;
    qsizetype last = 0;
    auto it = decimal.globalMatch(s);
    while (it.hasNext()) {
      const auto m = it.next();
      out += QStringView(s).mid(last, m.capturedStart() - last);
      last = m.capturedEnd();
      bool ok = false;
      const qulonglong code = m.capturedView(1).length() <= 10 ? m.capturedView(1).toULongLong(&ok) : 0;
      // "&#65;" becomes "A". Surrogates and values beyond 0x10FFFF are no characters, so
      // "&#55296;" (0xD800) stays as written.
      if (ok && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        const char32_t c = static_cast<char32_t>(code);
        out += QString::fromUcs4(&c, 1);
      } else {
        out += m.capturedView(0);
      }
    }
    out += QStringView(s).mid(last);
    s = out;
  }
  // Last, so that an escaped ampersand ("&amp;lt;") is unescaped only once.
  s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  // Blanks before a break go first, so that lines holding only spaces count as empty when runs of
  // three or more breaks are cut to two.
  s.replace(blanksBeforeBreak, QStringLiteral("\n"));
  s.replace(manyBreaks, QStringLiteral("\n\n"));
  return s.trimmed();
}

}  // namespace cindral
