#pragma once
// The key sets a restore compares bundles against: ids and natural keys of
// up to millions of rows. Open addressing over texts kept elsewhere (the
// bundle's own values, or an arena of copies), so a set costs two words a
// slot instead of a node and a string per key.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cindral::exporting {

// Copies of texts that must outlive their source; views stay valid.
class TextArena {
 public:
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// A set of texts held elsewhere; the caller keeps them alive.
class TextSet {
 public:
  TextSet() = default;
  explicit TextSet(std::size_t expected) { reserve(expected); }
  void reserve(std::size_t expected);
  // True when the text was not there.
  bool insert(std::string_view text);
  bool contains(std::string_view text) const;
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

 private:
  struct Slot {
    const char* data = nullptr;  // nullptr: empty
    std::uint32_t size = 0;
    std::uint32_t tag = 0;
  };
  void grow();
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// A set of texts it copies into its own arena.
class OwnedTextSet {
 public:
  void reserve(std::size_t expected) { set_.reserve(expected); }
  bool insert(std::string_view text) {
    if (set_.contains(text)) return false;
    set_.insert(arena_.keep(text));
    return true;
  }
  bool contains(std::string_view text) const { return set_.contains(text); }
  std::size_t size() const noexcept { return set_.size(); }
  bool empty() const noexcept { return set_.empty(); }

 private:
  TextArena arena_;
  TextSet set_;
};

// Dense numbers for repeated texts (asset ids, day keys, sources).
class TextNumbers {
 public:
  static constexpr std::uint32_t kUnknown = 0xffffffffu;
  std::uint32_t intern(std::string_view text);
  std::uint32_t find(std::string_view text) const;
  std::string_view text(std::uint32_t number) const { return texts_[number]; }
  // Some text holds '|', the separator of the natural keys' text form.
  bool sawSeparator() const noexcept { return separator_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> numbers_;
  std::vector<std::string_view> texts_;
  bool separator_ = false;
};

// A natural key of three numbered parts.
struct KeyTriple {
  std::uint32_t a = 0, b = 0, c = 0;
  friend bool operator==(const KeyTriple&, const KeyTriple&) = default;
};

class TripleSet {
 public:
  void reserve(std::size_t expected);
  bool insert(KeyTriple key);
  bool contains(KeyTriple key) const;
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_) {
      if (s.used) f(s.key);
    }
  }

 private:
  struct Slot {
    KeyTriple key;
    bool used = false;
  };
  void grow();
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace cindral::exporting
