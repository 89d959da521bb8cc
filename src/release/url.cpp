/*
 * Parses URL text into scheme, authority, path, query and fragment without decoding escapes, and
 * resolves references against a base. ParseURL peels parts from the outside in: scheme, fragment,
 * query, then authority. It checks each part's characters and hands the authority to
 * ParseAuthority for userinfo, host and port. ResolveReference parses the reference, takes each
 * part from it or from the base, and normalises the path with RemoveDotSegments. String rebuilds
 * the text from the parts whose flags are set.
 */
#include "release/url.h"

#include <cctype>

namespace release {

namespace {

bool IsUnreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) {
  return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
         c == ';' || c == '=';
}
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or a whole %HH escape.
bool ValidPart(std::string_view s, std::string_view extra) {
  // A '%' needs two hex digits inside the string: "%4" at the end fails because i + 2 reaches the
  // size.
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (IsUnreserved(c) || IsSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

// The error text quotes the whole raw input, not just the bad part.
base::Error Invalid(std::string_view raw, std::string_view why) { return base::Errorf("parse \"{}\": {}", raw, why); }

base::Error ParseAuthority(std::string_view raw, std::string_view auth, URL& u) {
  // The last '@' ends the userinfo, so any earlier '@' lands in it and fails the character check.
  if (auto at = auth.rfind('@'); at != std::string_view::npos) {
    u.has_userinfo = true;
    u.userinfo = std::string(auth.substr(0, at));
    if (!ValidPart(u.userinfo, ":")) return Invalid(raw, "invalid user information");
    auth.remove_prefix(at + 1);
  }
  std::string_view hostport = auth;
  // A bracketed literal may hold only hex digits, ':' and '.', and only a port may follow ']'. The
  // brackets stay in host, and "[::1]x" fails after the literal.
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return Invalid(raw, "missing ']' in host");
    std::string_view literal = hostport.substr(1, close - 1);
    if (literal.empty()) return Invalid(raw, "empty IP literal");
    for (char c : literal) {
      if (!IsHex(c) && c != ':' && c != '.') return Invalid(raw, "invalid IP literal");
    }
    u.host = std::string(hostport.substr(0, close + 1));
    hostport.remove_prefix(close + 1);
    if (!hostport.empty() && hostport.front() != ':') return Invalid(raw, "invalid character after IP literal");
  } else {
    // Splits at the first colon, so "h:80:80" yields the port "80:80", which fails the digit
    // check.
    auto colon = hostport.find(':');
    u.host = std::string(hostport.substr(0, colon));
    hostport = colon == std::string_view::npos ? std::string_view{} : hostport.substr(colon);
    // Escapes are refused in host names: what is compared must be what is connected to.
    for (char c : u.host) {
      if (!IsUnreserved(c) && !IsSubDelim(c)) return Invalid(raw, "invalid character in host name");
    }
  }
  if (!hostport.empty()) {  // starts with ':'
    u.has_port = true;
    // The port stays text, so "0443" and "443" remain distinct; it must be one or more digits.
    u.port = std::string(hostport.substr(1));
    if (u.port.empty()) return Invalid(raw, "empty port");
    for (char c : u.port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return Invalid(raw, "invalid port");
    }
  }
  return {};
}

// Walks the input one segment at a time, dropping "." and ".." segments; each "/.." also removes
// the last segment already written. For "/b/c/g/../h", out grows to "/b/c/g". Then "/../h" cuts it
// back to "/b/c", and "/h" gives "/b/c/h".
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      auto slash = out.rfind('/');
      // With no segment left to remove, extra ".." segments stop at the top: "../../../g" against
      // "/b/c/d;p" gives "/g".
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // A segment is its leading '/' plus everything up to the next '/'.
      std::size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

std::string URL::Hostname() const {
  // "[fe80::1]" gives "fe80::1"; other hosts are returned as they are.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Each part is written only when its flag is set, so an empty but present query or fragment still
// prints its '?' or '#'.
std::string URL::String() const {
  std::string s;
  if (!scheme.empty()) s += scheme + ":";
  if (has_authority) {
    s += "//";
    if (has_userinfo) s += userinfo + "@";
    s += host;
    if (has_port) s += ":" + port;
  }
  s += path;
  if (has_query) s += "?" + query;
  if (has_fragment) s += "#" + fragment;
  return s;
}

base::Result<URL> ParseURL(std::string_view raw) {
  URL u;
  std::string_view rest = raw;
  // A scheme is letters first, then letters, digits, "+", "-", "." up to ':' before any '/', '?', '#'.
  if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 && rest.find_first_of("/?#") > colon) {
    std::string_view scheme = rest.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())))
      return base::Fail(Invalid(raw, "missing protocol scheme"));
    for (char c : scheme) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
        return base::Fail(Invalid(raw, "invalid character in scheme"));
      }
      u.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    rest.remove_prefix(colon + 1);
  }
  // The fragment is cut first, so a '?' inside it stays there. After the query is cut, the
  // authority and path hold neither '?' nor '#'.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.has_fragment = true;
    u.fragment = std::string(rest.substr(hash + 1));
    if (!ValidPart(u.fragment, ":@/?")) return base::Fail(Invalid(raw, "invalid character in fragment"));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    u.query = std::string(rest.substr(q + 1));
    if (!ValidPart(u.query, ":@/?")) return base::Fail(Invalid(raw, "invalid character in query"));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    // The authority runs to the first '/' or to the end.
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    u.has_authority = true;
    if (auto err = ParseAuthority(raw, authority, u)) return base::Fail(err);
  }
  u.path = std::string(rest);
  if (!ValidPart(u.path, ":@/")) return base::Fail(Invalid(raw, "invalid character in path"));
  if (u.scheme.empty() && !u.has_authority) {
    // A relative path may not look like a scheme in its first segment.
    auto first = u.path.substr(0, u.path.find('/'));
    if (first.find(':') != std::string::npos)
      return base::Fail(Invalid(raw, "first path segment in URL cannot contain colon"));
  }
  return u;
}

base::Result<URL> ResolveReference(const URL& base, std::string_view reference) {
  auto parsed = ParseURL(reference);
  // A reference that fails to parse returns its own parse error.
  if (!parsed) return parsed;
  const URL& r = *parsed;
  URL t;
  // A reference with a scheme or an authority replaces the base entirely; only its path is
  // normalised.
  if (!r.scheme.empty()) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.has_authority) {
      t = r;
      t.path = RemoveDotSegments(r.path);
    } else {
      t = base;
      // The base fragment is always dropped; the reference's fragment, if any, is set at the end.
      t.has_fragment = false;
      t.fragment.clear();
      // An empty path keeps the base path, and the base query unless the reference has one. ""
      // returns the base without its fragment, and "?y" swaps only the query.
      if (r.path.empty()) {
        if (r.has_query) {
          t.has_query = true;
          t.query = r.query;
        }
      } else {
        if (r.path.front() == '/') {
          t.path = RemoveDotSegments(r.path);
        } else {
          std::string merged;
          // A base with an authority but an empty path merges as "/" plus the reference.
          if (base.has_authority && base.path.empty()) {
            merged = "/" + r.path;
          } else {
            // Otherwise the last base segment is replaced: "/b/c/d;p" with "g" becomes "/b/c/g".
            auto slash = base.path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + r.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.has_query = r.has_query;
        t.query = r.query;
      }
    }
    // Every reference without a scheme takes the base scheme, including "//g.test/x".
    t.scheme = base.scheme;
  }
  t.has_fragment = r.has_fragment;
  t.fragment = r.fragment;
  return t;
}

}  // namespace release
