// Resources: images decoded by content (a rebuilt resource shows its new bytes), PNG
// decoding, "contain" fitting, and the font fallback for glyphs a font lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/fonts.h"
#include "gui/images.h"

extern "C" {
#include "stb_image_write.h"
}

namespace gui {
namespace {

std::string Svg(const std::string& color, int w, int h) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
         "\"><rect width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" fill=\"" + color +
         "\"/></svg>";
}

TEST(ResourceTest, RebuiltSvgUnderTheSameNameShowsItsNewContent) {
  auto red = NewStaticResource("icon.svg", Svg("#ff0000", 10, 10));
  auto blue = NewStaticResource("icon.svg", Svg("#0000ff", 20, 10));
  EXPECT_EQ(ImageNaturalSize(red), (Size{10, 10}));
  EXPECT_EQ(ImageNaturalSize(blue), (Size{20, 10}));
  auto a = DecodeImage(red, 8, 8);
  auto b = DecodeImage(blue, 8, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->rgba[4 * (4 * 8 + 4) + 0], 255);
  EXPECT_EQ(b->rgba[4 * (4 * 8 + 4) + 2], 255);
  EXPECT_EQ(b->rgba[4 * (4 * 8 + 4) + 0], 0);
}

TEST(ResourceTest, PngDecodesAndBadBytesDoNot) {
  unsigned char pixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  std::string png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
      },
      &png, 2, 2, 4, pixels, 8);
  auto res = NewStaticResource("icon.png", png);
  EXPECT_EQ(ImageNaturalSize(res), (Size{2, 2}));
  auto bitmap = DecodeImage(res, 100, 100);  // raster images keep their own size
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap->rgba.begin(), bitmap->rgba.end()),
            std::vector<std::uint8_t>(std::begin(pixels), std::end(pixels)));

  auto junk = NewStaticResource("junk.png", "not an image");
  EXPECT_FALSE(ImageNaturalSize(junk).has_value());
  EXPECT_EQ(DecodeImage(junk, 10, 10), nullptr);
}

TEST(ResourceTest, ContainKeepsTheAspectAndCentres) {
  auto app = NewHeadlessApp("test.image");
  auto image = NewImageFromResource(NewStaticResource("wide.svg", Svg("#00ff00", 200, 54)));
  image->FillMode = ImageFill::Contain;
  image->SetMinSize({160, 43});
  EXPECT_EQ(image->MinSize(), (Size{160, 43}));
  image->Resize({100, 100});
  DisplayList list;
  image->Paint(list, {10, 10});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].resourceName, "wide.svg");
  EXPECT_FLOAT_EQ(list[0].rect.size.width, 100);
  EXPECT_FLOAT_EQ(list[0].rect.size.height, 27);
  EXPECT_FLOAT_EQ(list[0].rect.pos.y, 10 + (100 - 27) / 2.0f);
}

TEST(ResourceTest, MissingGlyphComesFromTheFallbackFont) {
  // DejaVu Serif has no U+2713; the toolkit's fallback (DejaVu Sans) does.
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", std::ios::binary);
  ASSERT_TRUE(in) << "fonts-dejavu-core is missing";
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto serif = NewStaticResource("DejaVuSerif.ttf", bytes.str());
  const std::string check = "\xE2\x9C\x93";
  EXPECT_FLOAT_EQ(TextAdvance(check, 20, serif), TextAdvance(check, 20, DefaultFontRegular()));
  EXPECT_NE(TextAdvance("The quick brown fox", 20, serif),
            TextAdvance("The quick brown fox", 20, DefaultFontRegular()));
  // Not a font at all: measured with the default font rather than failing.
  auto junk = NewStaticResource("junk.ttf", "nope");
  EXPECT_FLOAT_EQ(TextAdvance("abc", 14, junk), TextAdvance("abc", 14, DefaultFontRegular()));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST(ResourceTest, StretchedSvgFillsABoxOfAnotherShape) {
  // A 10 by 10 drawing with a 5 wide red stripe at the left, drawn 40 by 10.
  auto svg = NewStaticResource("stripe.svg",
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                               "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/>"
                               "<rect width=\"5\" height=\"10\" fill=\"#ff0000\"/></svg>");
  auto bitmap = DecodeImage(svg, 40, 10);
  ASSERT_NE(bitmap, nullptr);
  auto at = [&](int x, int y) { return &bitmap->rgba[static_cast<size_t>(y * 40 + x) * 4]; };
  EXPECT_EQ(at(1, 5)[0], 255);   // red at the far left
  EXPECT_EQ(at(38, 5)[2], 255);  // blue at the far right, nothing left empty
  EXPECT_EQ(at(38, 5)[3], 255);
  EXPECT_EQ(at(15, 1)[0], 255);  // the stripe spans half of the stretched width
  EXPECT_EQ(at(25, 1)[2], 255);
}

}  // namespace
}  // namespace gui
