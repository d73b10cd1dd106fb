// Raw e-mail decoding: headers, the MIME walk, transfer encodings, charsets,
// encoded words and HTML to text, plus a fixture made by another mail library.
#include <gtest/gtest.h>

#include <QFile>

#include "features/mail/domain/raw_email.h"

namespace cindral {
namespace {

using raw_email_detail::decodeCharset;
using raw_email_detail::quotedPrintableToBytes;

QString u(const char* s) { return QString::fromUtf8(s); }
// QByteArray(s) stops at the first NUL byte, so this helper suits only messages without one.
ParsedEmailContent parse(const char* s) { return parseRawEmail(QByteArray(s)); }

// The first blank line ends the headers, whether it is written with LF or CRLF. Looking for CRLF
// first would cut the first mail after "body" and lose that word from the text.
TEST(RawEmail, SplitsHeadersAtTheEarlierSeparator) {
  EXPECT_EQ(parse("Subject: a\nX: y\n\nbody\r\n\r\nmore").text, "body\r\n\r\nmore");
  EXPECT_EQ(parse("Subject: a\r\n\r\nbody\n\nmore").text, "body\n\nmore");
  // Without a blank line the whole input counts as headers: the body is empty, but the subject is
  // still read.
  EXPECT_EQ(parse("Subject: a\r\nX: b").text, "");
  EXPECT_EQ(parse("Subject: a\r\nX: b").subject, "a");
  // The first of two headers wins; lines without a name are skipped.
  const auto twice = parse("Subject: first\r\n: nameless\r\nno colon\r\nSUBJECT: second\r\n\r\nx");
  // Header names ignore case, so SUBJECT is a second Subject and loses to the first.
  EXPECT_EQ(twice.subject, "first");
  EXPECT_FALSE(twice.html);
}

// Each encoded word is decoded with its own charset, here UTF-8 and then GB2312. The fold of CRLF
// and tab between them leaves one space, and the underscore inside the Q word becomes a space too.
TEST(RawEmail, FoldedEncodedSubjectAndSender) {
  const auto mail = parse(
      "From: \"=?UTF-8?B?5Yyv6LGQ?=\" <a@b.test>\r\n"
      "Subject: =?utf-8?Q?Trade_=E9=80=9A=E7=9F=A5?=\r\n\t=?gb2312?B?1rTQ0A==?= done\r\n\r\nx");
  EXPECT_EQ(mail.subject, u("Trade 通知 执行 done"));
  EXPECT_EQ(mail.fromName, u("匯豐"));
  // A bare address, with or without angle brackets, leaves the name unset instead of repeating the
  // address as a name.
  EXPECT_FALSE(parse("From: a@b.test\r\n\r\nx").fromName);
  EXPECT_FALSE(parse("From: <a@b.test>\r\n\r\nx").fromName);
  EXPECT_EQ(parse("From: Jo Doe <a@b.test>\r\n\r\nx").fromName, "Jo Doe");
}

TEST(RawEmail, EncodedWords) {
  EXPECT_EQ(decodeRfc2047(""), "");
  EXPECT_EQ(decodeRfc2047("=?utf-8?q?a_b=3Dc?="), "a b=c");
  // A payload that is not valid base64 leaves the whole word as it was written.
  EXPECT_EQ(decodeRfc2047("=?utf-8?B?!!!?= x"), "=?utf-8?B?!!!?= x");
  // White space between two words stays.
  EXPECT_EQ(decodeRfc2047("=?utf-8?B?YQ==?= =?utf-8?B?Yg==?="), "a b");
  // The payload holds the two bytes A4 A4. Big5 has no decoder here, so each byte becomes one
  // replacement character.
  EXPECT_EQ(decodeRfc2047("=?big5?B?pKQ=?= x"), u("\uFFFD\uFFFD x"));
}

TEST(RawEmail, QuotedPrintable) {
  // An equals sign at the end of a line is a soft break and vanishes, joining "ok" and "ay". "=ZZ"
  // and the cut-off "=4" are not two hex digits and stay as text.
  EXPECT_EQ(decodeCharset(quotedPrintableToBytes("=E4=BD=A0 ok=\r\nay =ZZ =4"), "utf-8"), u("你 okay =ZZ =4"));
  EXPECT_EQ(quotedPrintableToBytes("=e4=bd=a0"), QByteArray("\xE4\xBD\xA0"));
  EXPECT_EQ(quotedPrintableToBytes(u("你")), QByteArray("\xE4\xBD\xA0"));
}

// Charset names are matched without regard to case or surrounding spaces, and GB2312, gb18030 and
// cp936 all read the same four bytes as the same two characters.
TEST(RawEmail, Charsets) {
  const QByteArray gbk("\xC4\xE3\xBA\xC3", 4);  // 你好
  EXPECT_EQ(decodeCharset(gbk, "GB2312"), u("你好"));
  EXPECT_EQ(decodeCharset(gbk, " gb18030 "), u("你好"));
  EXPECT_EQ(decodeCharset(gbk, "cp936"), u("你好"));
  EXPECT_EQ(decodeCharset(QByteArray("\xE9", 1), "iso-8859-1"), u("é"));
  EXPECT_EQ(decodeCharset(QByteArray("\x80", 1), "windows-1252"), u("€"));
  // The leading FF FE marks little-endian order and is not part of the result; the BE variant
  // below needs no mark.
  EXPECT_EQ(decodeCharset(QByteArray("\xFF\xFE\x60\x4F", 4), "utf-16"), u("你"));
  EXPECT_EQ(decodeCharset(QByteArray("\x4F\x60", 2), "UTF-16BE"), u("你"));
  // Two bytes that give one character show that a real EUC-KR decoder ran, since the UTF-8
  // fallback would give two replacement characters.
  EXPECT_EQ(decodeCharset(QByteArray("\xA4\xA4", 2), "euc-kr").size(), 1);
  // No decoder by that name, or one that rejects the bytes: UTF-8 with replacement.
  EXPECT_EQ(decodeCharset(QByteArray("\xA4\xA4", 2), "big5"), u("\uFFFD\uFFFD"));
  EXPECT_EQ(decodeCharset(QByteArray("\xFF", 1), "x-unknown"), u("\uFFFD"));
  // The lone lead byte C4 makes GBK fail for the whole input. Read again as UTF-8, "ab" survives
  // and C4 becomes one replacement character.
  EXPECT_EQ(decodeCharset(QByteArray("ab\xC4", 3), "gbk"), u("ab\uFFFD"));
}

// Text pieces are joined by a blank line in the order of the walk: the plain part, the rendered
// HTML, then the inner message. The text attachment and the image are left out, but an attached
// message/rfc822 part is still opened: its base64 is decoded first, then its own headers give the
// charset GB2312.
TEST(RawEmail, MultipartAlternativeAttachmentsAndNesting) {
  const char* mail =
      "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
      "preamble\r\n--B1\r\n"
      "Content-Type: multipart/alternative; boundary=B2\r\n\r\n"
      "--B2\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n5L2g5aW9\r\n"
      "--B2\r\nContent-Type: text/html\r\n\r\n<p>Hi&nbsp;<b>there</b></p>\r\n--B2--\r\n"
      "--B1\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nSECRET\r\n"
      "--B1\r\nContent-Type: image/png\r\n\r\nPNG\r\n"
      "--B1\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n"
      "U3ViamVjdDogaW5uZXINCkNvbnRlbnQtVHlwZTogdGV4dC9wbGFpbjsgY2hhcnNldD1nYjIzMTINCg0KxOO6ww==\r\n"
      "--B1--\r\nepilogue";
  const auto parsed = parseRawEmail(QByteArray(mail));
  // "preamble" counts as a piece too: a headerless piece is all headers.
  EXPECT_EQ(parsed.text, u("你好\n\nHi  there\n\n你好"));
  // The HTML is kept as received, with its entity and final line break, while the text field holds
  // the converted form.
  EXPECT_EQ(parsed.html, "<p>Hi&nbsp;<b>there</b></p>\r\n");
  EXPECT_FALSE(parsed.text.contains("SECRET"));
}

// Counting the outer message as depth 0, ten wrappers put the text at depth 10, where it is
// dropped, and eight put it at depth 8, where it is still read.
TEST(RawEmail, NestingStopsBelowDepthEight) {
  QByteArray mail;
  for (int i = 0; i < 10; ++i) {
    // Each level has its own boundary, L0, L1 and so on, so an outer level does not split at an
    // inner marker. No level is closed, which also shows that a part may run to the end of the
    // message.
    mail += "Content-Type: multipart/mixed; boundary=L" + QByteArray::number(i) + "\r\n\r\n--L" +
            QByteArray::number(i) + "\r\n";
  }
  mail += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  EXPECT_EQ(parseRawEmail(mail).text, "");
  QByteArray shallow;
  for (int i = 0; i < 8; ++i) {
    shallow += "Content-Type: multipart/mixed; boundary=L" + QByteArray::number(i) + "\r\n\r\n--L" +
               QByteArray::number(i) + "\r\n";
  }
  shallow += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  EXPECT_EQ(parseRawEmail(shallow).text, "deep");
}

TEST(RawEmail, BrokenBase64AndMissingBoundary) {
  // A body that is not valid base64 is used as it stands, while a multipart without a boundary
  // gives no text at all.
  EXPECT_EQ(parse("Content-Transfer-Encoding: base64\r\n\r\n*not base64*").text, "*not base64*");
  EXPECT_EQ(parse("Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nbody").text, "");
  EXPECT_EQ(parse("Content-Type: text/html\r\n\r\n<b>bold</b>").text, "bold");
}

TEST(RawEmail, RefusesOversizedMessages) {
  // One byte over the limit is enough, and the whole message is refused with an exception, not cut
  // short.
  QByteArray big(kRawEmailMaxBytes + 1, 'a');
  EXPECT_THROW(parseRawEmail(big), RawEmailTooLargeError);
}

TEST(HtmlToText, Steps) {
  struct Case {
    const char* html;
    const char* text;
  };
  // The order of steps shows in the results. Tags go before entities are decoded, so an escaped b
  // tag survives as visible text. 1114112 is 0x110000, one past the last Unicode code point, so
  // that reference stays as written, as do hexadecimal references and names like copy.
  const Case cases[] = {
      {"<SCRIPT type=x>alert(1)</script>a<style>p{}</STYLE>b", "ab"},
      {"a<!-- hidden\n -->b", "ab"},
      {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
      {"<p>one</P><div>two</div><li>three</li><h2>four</h2>", "one\n two\n three\n four"},
      {"<tr><td>a</td><TD class=x>b</td></tr>", "a \tb"},
      {"&#20320;&#22909;", "你好"},
      {"&#99999999999; &#1114112; &#x4F60; &copy;", "&#99999999999; &#1114112; &#x4F60; &copy;"},
      {"&lt;b&gt; &quot;q&quot; &#39;s&#39; a&nbsp;b", "<b> \"q\" 's' a b"},
      // An escaped ampersand is unescaped once.
      {"&amp;lt; &amp;#20320; &amp;amp;", "&lt; &#20320; &amp;"},
      {"a \t\n\n\n\n\nb", "a\n\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlToText(u(c.html)), u(c.text)) << c.html;
}

TEST(RawEmail, FixtureFromAnotherMailLibrary) {
  // CINDRAL_TEST_DATA must name the test data directory. Without it the path starts at /mail, and
  // the assertion below ends the test before an empty mail can cause misleading failures.
  QFile file(qEnvironmentVariable("CINDRAL_TEST_DATA") + "/mail/hk_trade.eml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const ParsedEmailContent mail = parseRawEmail(file.readAll());
  EXPECT_EQ(mail.fromName, u("匯豐證券 HSBC"));
  EXPECT_EQ(mail.subject, u("HSBC 匯豐 執行交易通知  执行交易通知 00700"));
  EXPECT_TRUE(mail.text.startsWith(u("匯豐證券 執行交易通知\n\n親愛的客戶：")));
  EXPECT_TRUE(mail.text.contains(u("成交數量：1,000股\n成交價：HK$ 312.40\n")));
  // The plain rendering, then the HTML one.
  EXPECT_TRUE(mail.text.contains(u("--\n匯豐證券\n\n\n\n匯豐證券\n\n"))) << mail.text.toStdString();
  EXPECT_TRUE(mail.text.contains(u(" 交易摘要 & 確認\n")));
  EXPECT_TRUE(mail.text.endsWith(u("\t股票 \t騰訊控股（00700）\n\n \t金額 \tHK$ 312,728.00"))) << mail.text.toStdString();
  EXPECT_FALSE(mail.text.contains("ATTACHED NOTE"));
  EXPECT_FALSE(mail.text.contains("PDF"));
  // The HTML is optional and is dereferenced below, so the test has to stop here if it is unset.
  ASSERT_TRUE(mail.html);
  EXPECT_TRUE(mail.html->startsWith("<html><head><style>"));
  EXPECT_TRUE(mail.html->contains(u("<h1>匯豐證券</h1>")));
}

}  // namespace
}  // namespace cindral
