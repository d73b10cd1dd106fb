#pragma once
// Raw RFC 822 messages to text: headers split off and unfolded, the MIME
// structure walked (to depth 8), transfer encodings and character sets
// undone, HTML reduced to text, RFC 2047 encoded words decoded. Pure and
// tolerant: bad encodings fall back instead of failing, so it can run on a
// one-off worker.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace cindral {

struct ParsedEmailContent {
  QString subject;
  std::optional<QString> fromName;
  QString text;
  std::optional<QString> html;
  bool operator==(const ParsedEmailContent&) const = default;
};

// Raw messages above this size are refused before decoding.
inline constexpr qsizetype kRawEmailMaxBytes = 20 * 1024 * 1024;

class RawEmailTooLargeError : public std::runtime_error {
 public:
  RawEmailTooLargeError() : std::runtime_error("The mail is too large to decode.") {}
};

// Throws RawEmailTooLargeError above kRawEmailMaxBytes; never otherwise.
ParsedEmailContent parseRawEmail(const QByteArray& raw);
QString decodeRfc2047(const QString& text);
QString htmlToText(const QString& html);

namespace raw_email_detail {
// Bytes to text by a charset name; unknown names and rejected bytes read
// as UTF-8 with replacement characters.
QString decodeCharset(const QByteArray& bytes, const QString& charset);
QByteArray quotedPrintableToBytes(const QString& text);
}  // namespace raw_email_detail

}  // namespace cindral
