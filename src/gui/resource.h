// Named byte content: fonts, PNG and SVG images, icons. The toolkit caches decoded
// forms by content, so a resource rebuilt under the same name shows its new bytes.
#pragma once

#include <memory>
#include <string>

namespace gui {

class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string Name() const = 0;
  // The bytes; may be built afresh on every call.
  virtual std::string Content() const = 0;
};

using ResourcePtr = std::shared_ptr<const Resource>;

class StaticResource final : public Resource {
 public:
  StaticResource(std::string name, std::string content) : name_(std::move(name)), content_(std::move(content)) {}
  std::string Name() const override { return name_; }
  std::string Content() const override { return content_; }

 private:
  std::string name_;
  std::string content_;
};

inline ResourcePtr NewStaticResource(std::string name, std::string content) {
  return std::make_shared<StaticResource>(std::move(name), std::move(content));
}

// The toolkit's built-in fonts (DejaVu Sans family, embedded at build time).
ResourcePtr DefaultFontRegular();
ResourcePtr DefaultFontBold();
ResourcePtr DefaultFontItalic();
ResourcePtr DefaultFontMonospace();

}  // namespace gui
