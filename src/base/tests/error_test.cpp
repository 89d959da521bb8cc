/*
 * Tests the error value: an empty Error means success, Errorf formats text and wraps any Error
 * argument as a cause, Join combines several errors, and Is, HasKind and FindKind search through
 * those wraps and joins. Matching is by identity, not by message text.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Error::New takes a pointer to this kind, and HasKind and FindKind look for it.
const Kind kTestKind{"test"};

TEST(ErrorTest, EmptyMeansSuccess) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.message(), "");
  EXPECT_FALSE(ok.Unwrap());
}

TEST(ErrorTest, WrapKeepsCauseAndText) {
  Error cause = Error::New("the USB drive changed or was reconnected; select it again");
  // An Error passed to Errorf is both formatted into the message and kept as the cause that Unwrap
  // returns.
  Error wrapped = Errorf("USB safety check: {}", cause);
  EXPECT_EQ(wrapped.message(), "USB safety check: the USB drive changed or was reconnected; select it again");
  EXPECT_TRUE(wrapped.Unwrap().SameAs(cause));
  Error twice = Errorf("{}: {}", std::string("After unmounting the USB"), wrapped);
  // Is follows the chain through more than one wrap.
  EXPECT_TRUE(Is(twice, cause));
}

// Two errors with the same text are still different errors to Is, and an empty error matches
// nothing.
TEST(ErrorTest, IdentityNotText) {
  Error a = Error::New("same text");
  Error b = Error::New("same text");
  EXPECT_TRUE(Is(a, a));
  EXPECT_FALSE(Is(a, b));
  EXPECT_FALSE(Is(Error(), a));
}

TEST(ErrorTest, JoinSkipsEmptyAndListsOnePerLine) {
  Error a = Error::New("first");
  Error b = Error::New("second");
  // Empty errors are dropped, so joining only empty errors gives success, and joining one real
  // error gives that error's message alone.
  EXPECT_FALSE(Join({Error(), Error()}));
  Error one = Join({Error(), a});
  EXPECT_EQ(one.message(), "first");
  Error both = Join({a, Error(), b});
  EXPECT_EQ(both.message(), "first\nsecond");
  EXPECT_TRUE(Is(both, a));
  EXPECT_TRUE(Is(both, b));
  // Is also looks inside the members of a joined error, even when the join is wrapped.
  EXPECT_TRUE(Is(Errorf("outer: {}", both), b));
}

TEST(ErrorTest, KindFoundThroughWrapsAndJoins) {
  Error typed = Error::New("interrupted", &kTestKind);
  Error chain = Join({Error::New("other"), Errorf("wrap: {}", typed)});
  EXPECT_TRUE(HasKind(chain, kTestKind));
  // FindKind returns the typed error itself from inside the wrap and the join.
  EXPECT_TRUE(FindKind(chain, kTestKind).SameAs(typed));
  EXPECT_FALSE(HasKind(Error::New("plain"), kTestKind));
}

// Non-Error arguments are only formatted, so Unwrap finds no cause.
TEST(ErrorTest, FormatsNonErrorArgumentsWithoutWrapping) {
  Error e = Errorf("attempt {}/{}: {}", 2, 3, std::string("reset"));
  EXPECT_EQ(e.message(), "attempt 2/3: reset");
  EXPECT_FALSE(e.Unwrap());
  EXPECT_EQ(fmt::format("{}", e), "attempt 2/3: reset");
}

}  // namespace
}  // namespace base
