/*
 * Keeps text in a heap block with an atomic reference count, so a copy costs a pointer and an
 * increment. A null pointer is the only form of the empty text: nothing is allocated for it, and
 * readers are given a static empty string instead. The optional form wraps the same single pointer
 * and marks a present empty text with an address that is not a block, so it counts, releases and
 * reads through helpers of its own that step around that mark. The pool hands out one block per
 * distinct text and keys its map by views into those very blocks.
 */
#pragma once
// SharedString: an immutable, reference-counted text read as a std::string.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cindral::kernel {

// An immutable text shared by every copy and read as a std::string: copying
// costs a reference count. The quote inputs hold millions of copies of a few
// hundred ids, currencies and sources; one allocation per distinct text
// (shared by normalization and the decoders) replaces a string per copy.
// Unlike SharedText it hands out a const std::string&, which the fields'
// many readers take. Shown by bench_kernel BM_ResolveSurfaces (and stagesRssMB).
class SharedString {
 public:
  constexpr SharedString() noexcept = default;  // ""
  // The count starts at 1 for this handle. Empty text must become null here, because empty() tests
  // the pointer alone.
  SharedString(std::string text) : rep_(text.empty() ? nullptr : new Rep{{1}, std::move(text)}) {}  // NOLINT
  SharedString(std::string_view text) : SharedString(std::string(text)) {}                          // NOLINT
  SharedString(const char* text) : SharedString(std::string(text)) {}                                // NOLINT
  SharedString(const SharedString& o) noexcept : rep_(o.rep_) {
    // Relaxed order is enough: the source handle already holds a reference, so the count cannot
    // reach zero while this runs.
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedString(SharedString&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  SharedString& operator=(const SharedString& o) noexcept {
    // The increment comes before the release so that self-assignment works: a count of 1 goes to 2
    // and back to 1. In the other order the block would be deleted before it was taken again.
    if (o.rep_) o.rep_->refs.fetch_add(1, std::memory_order_relaxed);
    release(rep_);
    rep_ = o.rep_;
    return *this;
  }
  SharedString& operator=(SharedString&& o) noexcept {
    // Without this test a self-move would release the block and then leave the handle empty.
    if (this != &o) {
      release(rep_);
      rep_ = o.rep_;
      o.rep_ = nullptr;
    }
    return *this;
  }
  SharedString& operator=(std::string text) { return *this = SharedString(std::move(text)); }
  // The new block is built before the old one is released, so the text may be a view into this
  // handle's own characters.
  SharedString& operator=(std::string_view text) { return *this = SharedString(text); }
  SharedString& operator=(const char* text) { return *this = SharedString(text); }
  ~SharedString() { release(rep_); }

  // The reference is good only while some handle still holds the block; assigning to the last
  // handle ends it.
  const std::string& str() const noexcept { return rep_ ? rep_->text : emptyText(); }
  operator const std::string&() const noexcept { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const noexcept { return str(); }    // NOLINT(google-explicit-constructor)
  std::string_view view() const noexcept { return str(); }
  const char* c_str() const noexcept { return str().c_str(); }
  const char* data() const noexcept { return str().data(); }
  char operator[](std::size_t i) const noexcept { return str()[i]; }
  std::size_t size() const noexcept { return str().size(); }
  std::size_t length() const noexcept { return str().size(); }
  bool empty() const noexcept { return rep_ == nullptr; }
  auto begin() const noexcept { return str().begin(); }
  auto end() const noexcept { return str().end(); }
  // Whether both share one allocation (equal texts need not).
  bool sharesWith(const SharedString& o) const noexcept { return rep_ == o.rep_; }

  friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
    // Handles on one block are equal without reading characters; separate blocks with the same
    // text still compare equal by content.
    return a.rep_ == b.rep_ || a.str() == b.str();
  }
  friend bool operator==(const SharedString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedString& a, const std::string& b) noexcept { return a.str() == b; }
  friend bool operator==(const SharedString& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const SharedString& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SharedString& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const SharedString& a, std::string_view b) {
    std::string r(a.str());
    r.append(b);
    return r;
  }
  friend std::string operator+(std::string_view a, const SharedString& b) {
    std::string r(a);
    r.append(b.str());
    return r;
  }

 private:
  // The optional writes its mark straight into rep_, a value that SharedString's own copy, release
  // and read would follow as a real pointer.
  friend class OptionalSharedString;
  struct Rep {
    std::atomic<std::uint32_t> refs;
    std::string text;
  };
  static const std::string& emptyText() noexcept {
    static const std::string e;
    return e;
  }
  static void release(Rep* r) noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this was the last handle.
    // Acquire-release order makes the other threads' use of the block finish before the deletion.
    if (r && r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
  }
  Rep* rep_ = nullptr;
};

inline std::ostream& operator<<(std::ostream& out, const SharedString& text) { return out << text.view(); }

// An optional SharedString in the space of one pointer, read like
// std::optional<SharedString>: the canonical activities and their events
// hold several optional ids each, nearly all shared or absent, and
// std::optional doubles the size of each. A present empty text stays apart
// from none.
class OptionalSharedString {
 public:
  OptionalSharedString() noexcept = default;
  OptionalSharedString(std::nullopt_t) noexcept {}                            // NOLINT(google-explicit-constructor)
  // An empty SharedString gives a present empty text here, not a none; only nullopt, an empty
  // optional or default construction gives a none.
  OptionalSharedString(const SharedString& text) noexcept { set(text); }      // NOLINT(google-explicit-constructor)
  OptionalSharedString(SharedString&& text) noexcept { set(std::move(text)); }  // NOLINT(google-explicit-constructor)
  OptionalSharedString(std::string text) { set(SharedString(std::move(text))); }  // NOLINT(google-explicit-constructor)
  OptionalSharedString(std::string_view text) { set(SharedString(text)); }  // NOLINT(google-explicit-constructor)
  OptionalSharedString(const char* text) { set(SharedString(text)); }       // NOLINT(google-explicit-constructor)
  OptionalSharedString(const std::optional<std::string>& text) {            // NOLINT(google-explicit-constructor)
    if (text) set(SharedString(*text));
  }
  OptionalSharedString(std::optional<std::string>&& text) {  // NOLINT(google-explicit-constructor)
    if (text) set(SharedString(std::move(*text)));
  }
  OptionalSharedString(const std::optional<SharedString>& text) noexcept {  // NOLINT(google-explicit-constructor)
    if (text) set(*text);
  }
  // Copies the raw pointer through retain, since SharedString's copy constructor would try to
  // count on the mark.
  OptionalSharedString(const OptionalSharedString& o) noexcept { text_.rep_ = retain(o.text_.rep_); }
  OptionalSharedString(OptionalSharedString&& o) noexcept {
    text_.rep_ = o.text_.rep_;
    o.text_.rep_ = nullptr;
  }
  OptionalSharedString& operator=(const OptionalSharedString& o) noexcept {
    // Retained before the old pointer is released, so assigning an object to itself cannot drop
    // its last reference.
    Rep* const r = retain(o.text_.rep_);
    release(text_.rep_);
    text_.rep_ = r;
    return *this;
  }
  OptionalSharedString& operator=(OptionalSharedString&& o) noexcept {
    if (this != &o) {
      release(text_.rep_);
      text_.rep_ = o.text_.rep_;
      o.text_.rep_ = nullptr;
    }
    return *this;
  }
  // The reset has to leave null behind: text_ is destroyed next, and its destructor would
  // dereference the mark.
  ~OptionalSharedString() { reset(); }

  bool has_value() const noexcept { return text_.rep_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // The mark must not leave the class inside text_, so a present empty text is read through
  // kEmpty. On a none this returns text_ itself, which reads as ""; value() is the accessor that
  // throws.
  const SharedString& operator*() const noexcept { return holdsEmpty() ? kEmpty : text_; }
  const SharedString* operator->() const noexcept { return &**this; }
  const SharedString& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  SharedString value_or(SharedString otherwise) const { return has_value() ? **this : std::move(otherwise); }
  // The parameter is taken by value, so a text copied from this same object has its own reference
  // before reset drops the old one.
  const SharedString& emplace(SharedString text) noexcept {
    reset();
    set(std::move(text));
    return **this;
  }
  void reset() noexcept {
    release(text_.rep_);
    text_.rep_ = nullptr;
  }
  void swap(OptionalSharedString& o) noexcept { std::swap(text_.rep_, o.text_.rep_); }
  // A copy as std::optional<std::string>.
  std::optional<std::string> toOptional() const {
    return has_value() ? std::optional<std::string>((**this).str()) : std::nullopt;
  }

  friend bool operator==(const OptionalSharedString& a, const OptionalSharedString& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  friend bool operator==(const OptionalSharedString& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const OptionalSharedString& a, const SharedString& b) noexcept {
    // A none differs from every text, the empty one included.
    return a.has_value() && *a == b;
  }
  friend bool operator==(const OptionalSharedString& a, std::string_view b) noexcept {
    return a.has_value() && a->view() == b;
  }
  friend bool operator==(const OptionalSharedString& a, const std::string& b) noexcept {
    return a.has_value() && a->view() == b;
  }
  friend bool operator==(const OptionalSharedString& a, const char* b) noexcept {
    return a.has_value() && a->view() == std::string_view(b);
  }
  friend bool operator==(const OptionalSharedString& a, const std::optional<std::string>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !b || a->view() == *b;
  }
  friend bool operator==(const OptionalSharedString& a, const std::optional<SharedString>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !b || *a == *b;
  }
  // None first, then the texts in order.
  friend std::strong_ordering operator<=>(const OptionalSharedString& a, const OptionalSharedString& b) noexcept {
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    return a.has_value() ? a->view() <=> b->view() : std::strong_ordering::equal;
  }

 private:
  using Rep = SharedString::Rep;
  // Marks a present empty text, which SharedString holds as null; never
  // dereferenced.
  static Rep* emptyMark() noexcept { return reinterpret_cast<Rep*>(static_cast<std::uintptr_t>(1)); }
  bool holdsEmpty() const noexcept { return text_.rep_ == emptyMark(); }
  static Rep* retain(Rep* r) noexcept {
    // The mark has no count behind it and passes through unchanged.
    if (r && r != emptyMark()) r->refs.fetch_add(1, std::memory_order_relaxed);
    return r;
  }
  static void release(Rep* r) noexcept {
    if (r != emptyMark()) SharedString::release(r);
  }
  // Into a none.
  void set(const SharedString& text) noexcept { text_.rep_ = text.rep_ ? retain(text.rep_) : emptyMark(); }
  // Takes over the caller's reference without touching the count and leaves the caller with "". A
  // pointer already in text_ would be overwritten unreleased, which is why emplace resets first.
  void set(SharedString&& text) noexcept {
    text_.rep_ = text.rep_ ? text.rep_ : emptyMark();
    text.rep_ = nullptr;
  }
  static const SharedString kEmpty;
  SharedString text_;  // null: none
};

// The constexpr constructor makes this constant-initialized, so initializers of other static
// objects can already refer to it.
inline const SharedString OptionalSharedString::kEmpty{};

inline std::ostream& operator<<(std::ostream& out, const OptionalSharedString& text) {
  return text ? out << *text : out << "(nullopt)";
}

// One shared text per distinct value met, for readers that make many
// records of few distinct texts (asset ids, currencies).
class SharedStringPool {
 public:
  // The reference stays valid as the pool grows, because an unordered_map does not move its
  // elements on a rehash and nothing here erases one.
  const SharedString& get(std::string_view text) {
    auto it = texts_.find(text);
    if (it != texts_.end()) return it->second;
    SharedString shared(text);
    // The key must not view the caller's text, which may end after the call. Moving the handle
    // into the map leaves the block where it is, so a view taken before the move still holds.
    const std::string_view key = shared.view();  // the shared text's own characters
    return texts_.emplace(key, std::move(shared)).first->second;
  }

 private:
  std::unordered_map<std::string_view, SharedString> texts_;
};

}  // namespace cindral::kernel

template <>
struct std::hash<cindral::kernel::SharedString> {
  std::size_t operator()(const cindral::kernel::SharedString& s) const noexcept {
    // Hashes the characters and not the pointer, since equal texts may sit in separate blocks and
    // must hash alike.
    return std::hash<std::string_view>{}(s.view());
  }
};
