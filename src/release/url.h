// A small RFC 3986 URL parser: enough to approve release sources and follow redirects
// without trusting another library's reading of a URL.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace release {

struct URL {
  std::string scheme;  // lower-cased
  bool has_authority = false;
  bool has_userinfo = false;  // even an empty one ("https://@host")
  std::string userinfo;
  std::string host;  // as written; IPv6 literals keep their brackets
  bool has_port = false;
  std::string port;
  std::string path;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  // The host without brackets around an IPv6 literal.
  std::string Hostname() const;
  std::string String() const;
};

// Parses a URI reference (absolute or relative). Characters outside RFC 3986, or a
// malformed percent escape, authority or port, fail.
base::Result<URL> ParseURL(std::string_view raw);

// Resolves a reference such as a Location header against an absolute base (RFC 3986 5.2).
base::Result<URL> ResolveReference(const URL& base, std::string_view reference);

}  // namespace release
