#pragma once
// BIP-39 mnemonics over the English word list, which ships with the
// program and is checked (2048 distinct words in order, and its digest)
// before first use.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace cindral::sync::bip39 {

// The word list, or nothing when the shipped list is damaged.
const QStringList* englishWords();
// Whether the shipped list passed its check.
bool wordListIntact();

// Words for 16, 20, 24, 28 or 32 bytes of entropy, separated by single
// spaces; nothing for another length or a damaged list.
std::optional<QString> encode(const QByteArray& entropy);
// The entropy of a mnemonic in its clean form (lower case, single spaces):
// nothing for an unknown word, a word count the standard does not allow,
// or a wrong checksum.
std::optional<QByteArray> decode(const QString& mnemonic);

}  // namespace cindral::sync::bip39
