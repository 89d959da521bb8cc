/*
 * Builds immutable error nodes and searches their cause trees: New and Wrapping allocate a shared
 * node, accessors on an empty Error return shared empty values, and Is and FindKind walk causes
 * depth-first.
 */
#include "base/error.h"

namespace base {

namespace {
// Static empties let message() and causes() return references for an empty Error.
const std::string kEmpty;
const std::vector<Error> kNoCauses;
}  // namespace

Error Error::New(std::string message, const Kind* kind) { return Wrapping(std::move(message), {}, kind); }

Error Error::Wrapping(std::string message, std::vector<Error> causes, const Kind* kind) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  node->causes = std::move(causes);
  node->kind = kind;
  return Error(std::move(node));
}

const std::string& Error::message() const { return node_ ? node_->message : kEmpty; }
const Kind* Error::kind() const { return node_ ? node_->kind : nullptr; }
const std::vector<Error>& Error::causes() const { return node_ ? node_->causes : kNoCauses; }

Error Error::Unwrap() const {
  const auto& c = causes();
  return c.empty() ? Error() : c.front();
}

bool Is(const Error& err, const Error& target) {
  // Two empty errors match; an empty one never matches a non-empty one.
  if (!err || !target) return !err && !target;
  if (err.SameAs(target)) return true;
  for (const auto& cause : err.causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

Error FindKind(const Error& err, const Kind& kind) {
  if (!err) return {};
  // Kinds are compared by address, so two Kind objects with the same name are different kinds.
  if (err.kind() == &kind) return err;
  for (const auto& cause : err.causes()) {
    if (Error found = FindKind(cause, kind)) return found;
  }
  return {};
}

bool HasKind(const Error& err, const Kind& kind) { return static_cast<bool>(FindKind(err, kind)); }

Error Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  std::string message;
  for (auto& e : errs) {
    if (!e) continue;
    // Example: errors "a", empty, "b" join to the text "a\nb" with two causes.
    if (!kept.empty()) message += '\n';
    message += e.message();
    kept.push_back(std::move(e));
  }
  if (kept.empty()) return {};
  return Error::Wrapping(std::move(message), std::move(kept));
}

}  // namespace base
