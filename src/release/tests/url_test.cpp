/*
 * Exercises ParseURL's split into parts, the inputs it refuses, and ResolveReference against one
 * fixed base.
 */
#include "release/url.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseURL, Parts) {
  // The scheme is lower-cased but the host keeps its case. The fragment is cut off before the
  // query, so "r" stays in the query.
  auto u = release::ParseURL("HTTPS://user:pw@Host.test:8443/a/b?q=1&r#frag").value();
  EXPECT_EQ(u.scheme, "https");
  EXPECT_TRUE(u.has_userinfo);
  EXPECT_EQ(u.userinfo, "user:pw");
  EXPECT_EQ(u.host, "Host.test");
  EXPECT_TRUE(u.has_port);
  EXPECT_EQ(u.port, "8443");
  EXPECT_EQ(u.path, "/a/b");
  EXPECT_EQ(u.query, "q=1&r");
  EXPECT_EQ(u.fragment, "frag");

  auto v6 = release::ParseURL("https://[fe80::1]:443/").value();
  // An IP literal keeps its brackets in host; Hostname strips them.
  EXPECT_EQ(v6.host, "[fe80::1]");
  EXPECT_EQ(v6.Hostname(), "fe80::1");
  // An empty userinfo before '@' still counts as present.
  EXPECT_TRUE(release::ParseURL("https://@h/").value().has_userinfo);
}

TEST(ParseURL, Refusals) {
  for (const char* raw : {"https://h/a b", "https://h/%4", "https://h:x/", "https://[::1/", "https://h/\x01",
                          "https://h/é", "1http://h/", "https://h/{x}", "//h:80:80/", "https://[::1]x/"}) {
    // Each input breaks one rule: a space, a short escape, a non-digit port, an unclosed bracket,
    // a control or non-ASCII byte, braces, a second port, text after a literal, or a scheme
    // starting with a digit.
    EXPECT_FALSE(release::ParseURL(raw)) << raw;
  }
}

TEST(ResolveReference, Rfc3986Examples) {
  auto base = release::ParseURL("https://a.test/b/c/d;p?q").value();
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g", "https://a.test/b/c/g"},         {"./g", "https://a.test/b/c/g"},
      {"g/", "https://a.test/b/c/g/"},       {"/g", "https://a.test/g"},
      {"//g.test/x", "https://g.test/x"},    {"?y", "https://a.test/b/c/d;p?y"},
      {"g?y#s", "https://a.test/b/c/g?y#s"}, {"", "https://a.test/b/c/d;p?q"},
      {"..", "https://a.test/b/"},           {"../g", "https://a.test/b/g"},
      {"../../../g", "https://a.test/g"},    {"/./g", "https://a.test/g"},
      {"g/../h", "https://a.test/b/c/h"},    {"http://other.test/z", "http://other.test/z"},
  };
  for (const auto& c : cases) {
    auto r = release::ResolveReference(base, c.ref);
    ASSERT_TRUE(r) << c.ref;
    EXPECT_EQ(r->String(), c.want) << c.ref;
  }
}

}  // namespace
