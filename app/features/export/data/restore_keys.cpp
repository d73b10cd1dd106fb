/*
 * Hash sets with linear probing for texts and number triples, plus an arena and an interner that
 * give texts a stable address. Both sets keep a power-of-two slot array at most half full, so
 * every probe reaches an empty slot and ends. Entries are never removed singly, which keeps probe
 * chains unbroken. TextSet stores addresses only, so the bytes must outlive it.
 */
#include "features/export/data/restore_keys.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace cindral::exporting {

namespace {

// An empty text still needs an address that marks its slot as used.
constexpr char kEmpty[] = "";

std::uint64_t hashText(std::string_view s) noexcept { return std::hash<std::string_view>()(s); }

std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// a and b fill separate halves of one word and c is mixed on its own, so the order of the parts
// counts: (1, 2, 3) and (2, 1, 3) hash differently.
std::uint64_t hashTriple(KeyTriple k) noexcept {
  return mix((std::uint64_t(k.a) << 32 | k.b) ^ mix(std::uint64_t(k.c) + 0x9e3779b97f4a7c15ULL));
}

// Slots for `expected` keys at most half full, a power of two.
std::size_t slotsFor(std::size_t expected) {
  // For 100 expected keys n doubles from 16 to 256, the first power of two that is at least 200.
  std::size_t n = 16;
  while (n < expected * 2) n <<= 1;
  return n;
}

}  // namespace

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {kEmpty, 0};
  // A text that doesn't fit opens a block of at least 1 MiB and abandons the rest of the current
  // one. Blocks are never resized, and growth of blocks_ moves only the pointers, so earlier views
  // hold.
  if (text.size() > left_) {
    const std::size_t size = std::max<std::size_t>(text.size(), std::size_t(1) << 20);
    blocks_.push_back(std::make_unique<char[]>(size));
    next_ = blocks_.back().get();
    left_ = size;
  }
  char* at = next_;
  std::memcpy(at, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return {at, text.size()};
}

void TextSet::reserve(std::size_t expected) {
  if (slotsFor(expected) <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slotsFor(expected), Slot{});
  // insert counts each key again, so the count restarts at zero.
  count_ = 0;
  for (const Slot& s : old) {
    if (s.data) insert({s.data, s.size});
  }
}

// The ninth key in 16 slots would pass half full, so the table grows to 32.
void TextSet::grow() { reserve(std::max<std::size_t>(count_ * 2, 8)); }

bool TextSet::insert(std::string_view text) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t h = hashText(text);
  // The low hash bits choose the slot; the high 32 bits are kept as a tag that rules out most
  // mismatches before memcmp.
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.data) {
      s.data = text.empty() ? kEmpty : text.data();
      s.size = static_cast<std::uint32_t>(text.size());
      s.tag = tag;
      ++count_;
      return true;
    }
    if (s.tag == tag && s.size == text.size() && std::memcmp(s.data, text.data(), text.size()) == 0) return false;
  }
}

bool TextSet::contains(std::string_view text) const {
  // Without slots the mask would wrap around and the probe would read outside the vector.
  if (count_ == 0) return false;
  const std::uint64_t h = hashText(text);
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.data) return false;
    if (s.tag == tag && s.size == text.size() && std::memcmp(s.data, text.data(), text.size()) == 0) return true;
  }
}

std::uint32_t TextNumbers::intern(std::string_view text) {
  // Numbers follow first appearance: interning A, B, A returns 0, 1, 0.
  auto it = numbers_.find(text);
  if (it != numbers_.end()) return it->second;
  const auto number = static_cast<std::uint32_t>(texts_.size());
  auto [at, inserted] = numbers_.emplace(std::string(text), number);
  (void)inserted;
  texts_.push_back(at->first);  // node keys keep their address
  if (text.find('|') != std::string_view::npos) separator_ = true;
  return number;
}

std::uint32_t TextNumbers::find(std::string_view text) const {
  auto it = numbers_.find(text);
  return it == numbers_.end() ? kUnknown : it->second;
}

void TripleSet::reserve(std::size_t expected) {
  if (slotsFor(expected) <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slotsFor(expected), Slot{});
  count_ = 0;
  for (const Slot& s : old) {
    if (s.used) insert(s.key);
  }
}

void TripleSet::grow() { reserve(std::max<std::size_t>(count_ * 2, 8)); }

bool TripleSet::insert(KeyTriple key) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashTriple(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    // Any triple, even (0, 0, 0), is a valid key, so a flag marks the slot as taken.
    if (!s.used) {
      s.key = key;
      s.used = true;
      ++count_;
      return true;
    }
    if (s.key == key) return false;
  }
}

bool TripleSet::contains(KeyTriple key) const {
  if (count_ == 0) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashTriple(key) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.used) return false;
    if (s.key == key) return true;
  }
}

}  // namespace cindral::exporting
