/*
 * Measures text with one shared fontstash context that has no OpenGL in it, so widths come out the
 * same with or without a window. Each measuring call first selects a font and size on that
 * context, then asks fontstash for an advance, the vertical metrics or per-glyph edges. A font is
 * added to the context the first time its resource is seen. Its resource and bytes are kept for
 * the life of the process, and every font other than the default regular one falls back to it for
 * glyphs it lacks.
 */
#include "gui/fonts.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>

extern "C" {
#include "fontstash.h"
// Links a font to a fallback font for glyphs it does not have; IdFor calls it once for each font
// it adds successfully.
int fonsAddFallbackFont(FONScontext* stash, int base, int fallback);
}

namespace gui {

extern const char kEmbeddedDejaVuSans[];
extern const std::size_t kEmbeddedDejaVuSansSize;
extern const char kEmbeddedDejaVuSansBold[];
extern const std::size_t kEmbeddedDejaVuSansBoldSize;
extern const char kEmbeddedDejaVuSansOblique[];
extern const std::size_t kEmbeddedDejaVuSansObliqueSize;
extern const char kEmbeddedDejaVuSansMono[];
extern const std::size_t kEmbeddedDejaVuSansMonoSize;

// Gives an empty view for any name other than these four.
std::string_view EmbeddedFont(const std::string& name) {
  if (name == "DejaVuSans.ttf") return {kEmbeddedDejaVuSans, kEmbeddedDejaVuSansSize};
  if (name == "DejaVuSans-Bold.ttf") return {kEmbeddedDejaVuSansBold, kEmbeddedDejaVuSansBoldSize};
  if (name == "DejaVuSans-Oblique.ttf") return {kEmbeddedDejaVuSansOblique, kEmbeddedDejaVuSansObliqueSize};
  if (name == "DejaVuSansMono.ttf") return {kEmbeddedDejaVuSansMono, kEmbeddedDejaVuSansMonoSize};
  return {};
}

namespace {

ResourcePtr Embedded(const char* name) {
  auto bytes = EmbeddedFont(name);
  return NewStaticResource(name, std::string(bytes));
}

// One fontstash context for measuring; fonts are keyed by resource identity and kept
// for the life of the process, like the fonts themselves.
class Measurer {
 public:
  Measurer() {
    FONSparams params{};
    params.width = 256;
    params.height = 256;
    params.flags = FONS_ZERO_TOPLEFT;
    ctx_ = fonsCreateInternal(&params);
  }
  ~Measurer() { fonsDeleteInternal(ctx_); }

  // Clears the whole fontstash state before setting font, size and top-left alignment, so nothing
  // from an earlier call carries over. A null font measures with the default regular font.
  int Select(const ResourcePtr& font, float size) {
    int id = IdFor(EffectiveFont(font));
    fonsClearState(ctx_);
    fonsSetFont(ctx_, id);
    fonsSetSize(ctx_, size);
    fonsSetAlign(ctx_, FONS_ALIGN_LEFT | FONS_ALIGN_TOP);
    return id;
  }
  FONScontext* ctx() { return ctx_; }

 private:
  // Keyed by Resource address, so two resources with equal bytes get separate ids. The default
  // regular font is added first, by recursion, so it can be the fallback. A font that fails to
  // load maps to that fallback, or to id 0 when the default itself failed. Failures are cached
  // like successes and never retried.
  int IdFor(const ResourcePtr& font) {
    auto it = ids_.find(font.get());
    if (it != ids_.end()) return it->second;
    int fallback = -1;
    if (font != DefaultFontRegular()) fallback = IdFor(DefaultFontRegular());
    // Holding the resource keeps its address from being reused by another resource while it is a
    // key in ids_.
    keep_.push_back(font);
    // A deque does not move earlier strings when it grows, so the bytes fontstash reads stay where
    // they were handed over.
    data_.push_back(font->Content());
    auto& bytes = data_.back();
    int id = fonsAddFontMem(ctx_, font->Name().c_str(), reinterpret_cast<unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()), 0, 0);
    if (id < 0) {
      // Not a usable font: measure with the default one instead.
      id = fallback >= 0 ? fallback : 0;
    } else if (fallback >= 0) {
      fonsAddFallbackFont(ctx_, id, fallback);
    }
    ids_[font.get()] = id;
    return id;
  }

  FONScontext* ctx_ = nullptr;
  std::map<const Resource*, int> ids_;
  std::deque<ResourcePtr> keep_;
  std::deque<std::string> data_;
};

// A function-local static, built on the first measuring call; nothing here locks it.
Measurer& measurer() {
  static Measurer m;
  return m;
}

}  // namespace

// Loaded once, with the same resource returned after, so the font keeps one identity as a key in
// the measurer.
ResourcePtr DefaultFontRegular() {
  static ResourcePtr r = Embedded("DejaVuSans.ttf");
  return r;
}
ResourcePtr DefaultFontBold() {
  static ResourcePtr r = Embedded("DejaVuSans-Bold.ttf");
  return r;
}
ResourcePtr DefaultFontItalic() {
  static ResourcePtr r = Embedded("DejaVuSans-Oblique.ttf");
  return r;
}
ResourcePtr DefaultFontMonospace() {
  static ResourcePtr r = Embedded("DejaVuSansMono.ttf");
  return r;
}

ResourcePtr EffectiveFont(const ResourcePtr& font) { return font ? font : DefaultFontRegular(); }

float TextAdvance(const std::string& text, float size, const ResourcePtr& font) {
  if (text.empty() || size <= 0) return 0;
  auto& m = measurer();
  m.Select(font, size);
  return fonsTextBounds(m.ctx(), 0, 0, text.data(), text.data() + text.size(), nullptr);
}

FontMetrics TextMetrics(float size, const ResourcePtr& font) {
  FontMetrics out;
  if (size <= 0) return out;
  auto& m = measurer();
  m.Select(font, size);
  fonsVertMetrics(m.ctx(), &out.ascender, &out.descender, &out.lineHeight);
  return out;
}

// Records, for each glyph, the byte offset just past it and the pen x after it. For "ab" that
// gives byte 1 at the x after 'a' and byte 2 at the x after 'b'.
std::vector<GlyphEdge> TextGlyphEdges(const std::string& text, float size, const ResourcePtr& font) {
  std::vector<GlyphEdge> edges;
  if (text.empty() || size <= 0) return edges;
  auto& m = measurer();
  m.Select(font, size);
  FONStextIter iter{};
  FONSquad quad{};
  fonsTextIterInit(m.ctx(), &iter, 0, 0, text.data(), text.data() + text.size(), FONS_GLYPH_BITMAP_OPTIONAL);
  while (fonsTextIterNext(m.ctx(), &iter, &quad)) {
    edges.push_back({static_cast<size_t>(iter.next - text.data()), iter.nextx});
  }
  return edges;
}

}  // namespace gui
