/*
 * Derives row ids by hashing, so equal inputs give equal ids on any device without coordination.
 * The row id builders join a kind prefix and their parts with "|", and idFor hashes the UTF-8
 * bytes of that name under a namespace computed once. Prefixes, part order, trimming and case all
 * shape the hashed text, so altering one changes the resulting ids.
 */
#include "core/domain/sync_ids.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace cindral {
namespace {

// Changing this name changes every synced id on every device: rows created
// before and after the change would no longer meet. Never change it.
constexpr char kNamespaceName[] = "https://cindral.app/sync/identity/v1";

// The URL name space of RFC 4122.
constexpr unsigned char kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                             0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Hashes the namespace followed by the name, keeps the first 16 of SHA-1's 20 bytes, then
// overwrites the version and variant bits.
std::array<unsigned char, 16> uuidV5Bytes(const QByteArray& ns, const QByteArray& name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The chain stops at the first failure, a null context included, and the context is freed before
  // the throw so that neither path leaks it.
  const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, ns.constData(), static_cast<size_t>(ns.size())) == 1 &&
                  EVP_DigestUpdate(ctx, name.constData(), static_cast<size_t>(name.size())) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &len) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || len < 16) throw std::runtime_error("SHA-1 unavailable");
  std::array<unsigned char, 16> out{};
  for (int i = 0; i < 16; ++i) out[i] = digest[i];
  // Only the high four bits change: 0xAB becomes 0x5B.
  out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x50);  // version 5
  // Only the top two bits change: 0xFF becomes 0xBF.
  out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return out;
}

QString formatUuid(const std::array<unsigned char, 16>& b) {
  static const char* hex = "0123456789abcdef";
  QString out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.append(QLatin1Char('-'));
    out.append(QLatin1Char(hex[b[i] >> 4]));
    out.append(QLatin1Char(hex[b[i] & 0x0F]));
  }
  return out;
}

const QByteArray& syncNamespace() {
  // Built on first use, then reused. The length 16 is passed explicitly because kUrlNamespace
  // contains a zero byte, where a C-string constructor would stop.
  static const QByteArray ns = [] {
    const auto bytes = uuidV5Bytes(
        QByteArray(reinterpret_cast<const char*>(kUrlNamespace), 16), QByteArray(kNamespaceName));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), 16);
  }();
  return ns;
}

QString idFor(const QString& name) { return SyncIds::uuidV5(syncNamespace(), name.toUtf8()); }

}  // namespace

QString SyncIds::uuidV5(const QByteArray& namespaceUuid, const QByteArray& name) {
  return formatUuid(uuidV5Bytes(namespaceUuid, name));
}

// Month and day are zero-padded, so 5 March 2024 gives "2024-03-05". The text goes into hashed
// names, so its format must stay stable.
QString SyncIds::dayKey(const QDate& day) {
  return QStringLiteral("%1-%2-%3")
      .arg(QString::number(day.year()).rightJustified(4, QLatin1Char('0')))
      .arg(day.month(), 2, 10, QLatin1Char('0'))
      .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString SyncIds::dayKey(const QDateTime& day) { return dayKey(day.date()); }

QString SyncIds::asset(const QString& quoteCurrency, const QString& symbol) {
  // The symbol precedes the currency here, the reverse of the parameter order: ("usd", " aapl ")
  // hashes "asset|AAPL|USD".
  return idFor(QStringLiteral("asset|") + symbol.trimmed().toUpper() + QLatin1Char('|') +
               quoteCurrency.trimmed().toUpper());
}

QString SyncIds::assetTaxonomyAssignment(const QString& assetId, const QString& taxonomyId) {
  return idFor(QStringLiteral("asset_taxonomy_assignment|") + assetId + QLatin1Char('|') + taxonomyId);
}

QString SyncIds::holdingsSnapshot(const QString& accountId, const QDate& day) {
  return idFor(QStringLiteral("holdings_snapshot|") + accountId + QLatin1Char('|') + dayKey(day));
}

// The time of day is dropped, so two moments with the same calendar date share one id.
QString SyncIds::holdingsSnapshot(const QString& accountId, const QDateTime& day) {
  return holdingsSnapshot(accountId, day.date());
}

// Only the source is trimmed, and its case is kept, so "A" and "a" give different ids.
QString SyncIds::manualQuote(const QString& assetId, const QDate& day, const QString& source) {
  return idFor(QStringLiteral("manual_quote|") + assetId + QLatin1Char('|') + dayKey(day) +
               QLatin1Char('|') + source.trimmed());
}

QString SyncIds::manualQuote(const QString& assetId, const QDateTime& day, const QString& source) {
  return manualQuote(assetId, day.date(), source);
}

QString SyncIds::widgetTarget(const QString& logicalId, const QString& subjectKey, const QString& targetKey) {
  return idFor(QStringLiteral("widget_target|") + logicalId.trimmed() + QLatin1Char('|') +
               subjectKey.trimmed() + QLatin1Char('|') + targetKey.trimmed());
}

}  // namespace cindral
