// The pointer-sized optional shared text of activities and events must read
// like std::optional<SharedString>: a present empty text is not none, and
// copies, moves and assignments keep both apart and share the text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "features/portfolio/domain/kernel/shared_string.h"

namespace cindral::kernel {
namespace {

// Each case runs one chain on the same text: build, copy, assign over a present value, move, swap,
// reset, then emplace. The std::optional named c stays the reference throughout.
TEST(OptionalSharedString, ReadsLikeStdOptionalThroughCopiesAndMoves) {
  // With the size of one pointer there is no room for a separate flag, so none and a present empty
  // text must differ in the pointer's own state.
  static_assert(sizeof(OptionalSharedString) == sizeof(void*));
  const std::optional<std::string> cases[] = {std::nullopt, std::string(), std::string("x"),
                                              std::string(40, 'g')};  // past the short-text buffer
  for (const std::optional<std::string>& c : cases) {
    SCOPED_TRACE(c ? "\"" + *c + "\"" : std::string("none"));
    const OptionalSharedString o(c);
    EXPECT_EQ(o.has_value(), c.has_value());
    EXPECT_EQ(o, c);
    EXPECT_EQ(o.toOptional(), c);
    if (c) {
      EXPECT_EQ(o->str(), *c);
      EXPECT_EQ((*o).empty(), c->empty());
      EXPECT_EQ(o.value_or("other"), *c);
    } else {
      EXPECT_EQ(o, std::nullopt);
      EXPECT_EQ(o.value_or("other"), "other");
      EXPECT_THROW((void)o.value(), std::bad_optional_access);
    }
    const OptionalSharedString copy = o;
    // Starts out holding text, so assigning none has to clear it and assigning a text has to
    // replace it.
    OptionalSharedString assigned("before");
    assigned = copy;
    OptionalSharedString moved(std::move(assigned));
    // Moving out leaves none behind, unlike std::optional, which stays engaged after a move.
    EXPECT_FALSE(assigned.has_value());
    EXPECT_EQ(moved, o);
    EXPECT_EQ(moved.toOptional(), c);
    // Sharing is checked for non-empty text; none has no text to share, and the empty text makes
    // no such promise here.
    if (c && !c->empty()) EXPECT_TRUE(moved->sharesWith(*o));
    OptionalSharedString swapped;
    swapped.swap(moved);
    EXPECT_EQ(swapped.toOptional(), c);
    EXPECT_FALSE(moved.has_value());
    swapped = std::nullopt;
    EXPECT_FALSE(swapped.has_value());
    // In the none case this emplaces an empty text, which must then count as present.
    swapped.emplace(SharedString(c.value_or("")));
    EXPECT_TRUE(swapped.has_value());
  }
}

TEST(OptionalSharedString, ComparesAndOrdersLikeStdOptional) {
  const OptionalSharedString none;
  const OptionalSharedString empty(std::string{});
  const OptionalSharedString a("a");
  EXPECT_FALSE(none == empty);
  EXPECT_FALSE(empty == none);
  EXPECT_EQ(empty, "");
  EXPECT_FALSE(none == "");
  EXPECT_EQ(empty, std::optional<std::string>(""));
  EXPECT_FALSE(none == std::optional<std::string>(""));
  EXPECT_EQ(a, SharedString("a"));
  EXPECT_EQ(a, std::string("a"));
  EXPECT_EQ(a, std::optional<SharedString>(SharedString("a")));
  EXPECT_NE(a, OptionalSharedString("b"));
  // The order checked is none, then the empty text, then "a", then "b".
  EXPECT_LT(none, empty);
  EXPECT_LT(empty, a);
  EXPECT_LT(a, OptionalSharedString("b"));
  EXPECT_EQ(none <=> OptionalSharedString(), std::strong_ordering::equal);
}

}  // namespace
}  // namespace cindral::kernel
