/*
 * Converts between entropy bytes and a phrase in which each word stands for 11 bits of the entropy
 * followed by its checksum. Both directions share one word table, built on first use, and give
 * nothing if it fails its check.
 */
#include "features/sync/data/pairing/bip39.h"

#include <QCryptographicHash>
#include <QHash>

#include <array>

namespace cindral::sync::bip39 {

namespace {

constexpr std::array<const char*, 2048> kWords{
#include "features/sync/data/pairing/bip39_english.inc"
};

// SHA-256 of the list as its standard text file (one word per line).
constexpr const char* kListDigest = "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";

struct Table {
  QStringList words;
  QHash<QString, int> index;
  bool intact = false;
};

const Table& table() {
  static const Table t = [] {
    Table out;
    QByteArray text;
    for (const char* w : kWords) {
      out.words.push_back(QString::fromLatin1(w));
      text += w;
      text += '\n';
    }
    bool ordered = true;
    for (int i = 1; i < out.words.size(); ++i) {
      if (!(out.words[i - 1] < out.words[i])) ordered = false;
    }
    for (int i = 0; i < out.words.size(); ++i) out.index.insert(out.words[i], i);
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    // The index reaches 2048 entries only if no word repeats, since inserting a word again
    // replaces its entry.
    out.intact = ordered && out.index.size() == 2048 && digest == kListDigest;
    return out;
  }();
  return t;
}

// Bit 0 is the top bit of byte 0; bit 11 lies in byte 1, shifted right by 7 - 3 = 4. The unsigned
// cast keeps bytes above 127 from turning negative.
int bitAt(const QByteArray& bytes, int bit) {
  const unsigned int byte = static_cast<unsigned char>(bytes.at(bit / 8));
  return static_cast<int>((byte >> (7 - bit % 8)) & 1U);
}

}  // namespace

bool wordListIntact() { return table().intact; }

const QStringList* englishWords() { return wordListIntact() ? &table().words : nullptr; }

std::optional<QString> encode(const QByteArray& entropy) {
  const int n = static_cast<int>(entropy.size());
  if (n < 16 || n > 32 || n % 4 != 0 || !wordListIntact()) return std::nullopt;
  const int checksumBits = n * 8 / 32;
  // One hash byte is enough, as at most 8 checksum bits are needed: 32 bytes give 256 + 8 = 264
  // bits, or 24 words; 16 bytes give 128 + 4 = 132, or 12 words.
  QByteArray bits = entropy + QCryptographicHash::hash(entropy, QCryptographicHash::Sha256).left(1);
  const int totalBits = n * 8 + checksumBits;
  QStringList out;
  for (int start = 0; start < totalBits; start += 11) {
    int value = 0;
    for (int b = 0; b < 11; ++b) value = (value << 1) | (bitAt(bits, start + b) ? 1 : 0);
    out.push_back(table().words[value]);
  }
  return out.join(u' ');
}

std::optional<QByteArray> decode(const QString& mnemonic) {
  if (!wordListIntact()) return std::nullopt;
  const QStringList words = mnemonic.split(u' ', Qt::SkipEmptyParts);
  const int count = static_cast<int>(words.size());
  if (count < 12 || count > 24 || count % 3 != 0) return std::nullopt;
  const int totalBits = count * 11;
  // One bit in 33 is checksum: of the 264 bits in 24 words, 8 are checksum and 256 are entropy.
  const int checksumBits = totalBits / 33;
  const int entropyBits = totalBits - checksumBits;
  QByteArray bits((totalBits + 7) / 8, '\0');
  int pos = 0;
  for (const QString& w : words) {
    const auto it = table().index.constFind(w);
    if (it == table().index.constEnd()) return std::nullopt;
    for (int b = 10; b >= 0; --b, ++pos) {
      if ((it.value() >> b) & 1) bits[pos / 8] = static_cast<char>(bits[pos / 8] | (1 << (7 - pos % 8)));
    }
  }
  const QByteArray entropy = bits.left(entropyBits / 8);
  const QByteArray hash = QCryptographicHash::hash(entropy, QCryptographicHash::Sha256);
  // Compared bit by bit because the checksum can be shorter than a byte: 12 words carry only 4
  // bits of it.
  for (int b = 0; b < checksumBits; ++b) {
    if (bitAt(hash, b) != bitAt(bits, entropyBits + b)) return std::nullopt;
  }
  return entropy;
}

}  // namespace cindral::sync::bip39
