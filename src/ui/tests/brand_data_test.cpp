/*
 * Checks the brand data and embedded assets the window is built from: palette and size lookups and
 * how they answer unknown names, the outline icon SVG builder, the logo recolouring, the fixed
 * rail panel, the application manifest, the two embedded fonts and the icon images. Small helpers
 * view embedded byte spans as text, count substrings, and read big-endian and little-endian
 * integers, so the font table directory and the ICO header are checked byte by byte without a
 * parser. PNG and TrueType decoding comes from stb_image and stb_truetype, whose implementations
 * are compiled into this test by the defines below.
 */
#include "ui/brand_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "ui/embedded.h"

namespace ui::embedded {
// Embedded for this test only.
std::span<const unsigned char> manifestText();
std::span<const unsigned char> iconIco();
}  // namespace ui::embedded

namespace {

// Reinterprets the bytes as characters without copying, so the view is valid only while the span's
// storage is.
std::string_view text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Counts overlapping matches, because each new search starts one past the previous match rather
// than past its end: "aa" occurs twice in "aaa".
std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// One expected entry: the 0xRRGGBB value brandPalette must return for this name with true (dark
// variant) and with false (light variant).
struct PaletteCase {
  const char* name;
  std::uint32_t dark;
  std::uint32_t light;
};

// Every listed name must resolve in both variants; SCOPED_TRACE tags any failure with the name,
// which the two bare numbers would not show.
TEST(BrandPalette, AnswersEveryBrandColourInBothVariants) {
  const PaletteCase cases[] = {
      {"tarlumeAccent", 0x53CCE6, 0x006B80},
      {"primary", 0x53CCE6, 0x00002E},
      {"foregroundOnPrimary", 0x00002E, 0xFFFFFF},
      {"foreground", 0xF5F7FB, 0x00002E},
      {"background", 0x171B29, 0xFFFFFF},
      {"menuBackground", 0x171B29, 0xFFFFFF},
      {"overlayBackground", 0x171B29, 0xFFFFFF},
      {"button", 0x202535, 0xF5F7FA},
      {"disabledButton", 0x202535, 0xF5F7FA},
      {"inputBackground", 0x202535, 0xF5F7FA},
      {"disabled", 0xB2BBCC, 0x57576D},
      {"placeholder", 0xB2BBCC, 0x57576D},
      {"separator", 0x363D50, 0xDCE1E8},
      {"inputBorder", 0x363D50, 0xDCE1E8},
      {"focus", 0x213541, 0xEDF7FA},
      {"selection", 0x213541, 0xEDF7FA},
      {"error", 0xFFABB6, 0x9D3748},
      // The success colour stays the brand accent in the light variant.
      {"success", 0x53CCE6, 0x53CCE6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::brandPalette(c.name, true), c.dark);
    EXPECT_EQ(ui::brandPalette(c.name, false), c.light);
  }
}

// Lookup is by exact name: a capitalised "Primary", a trailing space and the empty string get no
// value, just like names that are not in the brand's table at all.
TEST(BrandPalette, PassesOtherNamesOn) {
  for (const char* name : {"hover", "shadow", "pressed", "hyperlink", "scrollBar", "Primary", "primary ", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ui::brandPalette(name, true).has_value());
    EXPECT_FALSE(ui::brandPalette(name, false).has_value());
  }
}

// The same rule for sizes: each listed name returns exactly its value, and other names, including
// "Text" with a capital, return an empty optional.
TEST(BrandSizes, AnswersItsSizesAndPassesOthersOn) {
  const std::pair<const char*, float> sizes[] = {
      {"text", 14},        {"padding", 4},      {"headingText", 25},
      {"inputRadius", 10}, {"innerPadding", 8}, {"selectionRadius", 8},
  };
  for (const auto& [name, value] : sizes) EXPECT_EQ(ui::brandSize(name), value) << name;
  for (const char* name : {"buttonRadius", "iconInline", "scrollBar", "Text"}) {
    EXPECT_FALSE(ui::brandSize(name).has_value()) << name;
  }
}

// Pins the whole document for one icon: the colour is written as lower-case hex on a stroked
// group, and the icon's path gains fill="none". ASSERT_NE stops the test before an end() iterator
// could be dereferenced.
TEST(OutlineSvg, CheckIconInTheDarkAccentHasExactBytes) {
  const auto& icons = ui::outlineIcons();
  auto check = std::find_if(icons.begin(), icons.end(), [](const auto& i) { return i.name == "check.svg"; });
  ASSERT_NE(check, icons.end());
  EXPECT_EQ(ui::outlineSvg(check->paths, *ui::brandPalette(ui::kAccentColorName, true)),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\"#53cce6\" "
            "stroke-width=\"1.7\" stroke-linecap=\"round\" stroke-linejoin=\"round\"><path fill=\"none\" "
            "d=\"m5 12 4.5 4.5L19 7\"/></g></svg>");
}

// Both icons are drawn in 0x006B80, the light accent from the table above; the checks show a rect
// gets fill="none" inserted just as a path does, while a circle keeps its own.
TEST(OutlineSvg, FillsOnlyPathsAndRects) {
  const auto& icons = ui::outlineIcons();
  std::string usb, success;
  for (const auto& icon : icons) {
    if (icon.name == "usb.svg") usb = ui::outlineSvg(icon.paths, 0x006B80);
    if (icon.name == "success.svg") success = ui::outlineSvg(icon.paths, 0x006B80);
  }
  EXPECT_NE(usb.find("stroke=\"#006b80\""), std::string::npos);
  EXPECT_NE(usb.find("<rect fill=\"none\" x=\"6.5\" y=\"9\" width=\"11\" height=\"12\" rx=\"2.5\"/>"),
            std::string::npos);
  EXPECT_NE(usb.find("<path fill=\"none\" d=\"M9 9V3h6v6M11 5v1M13 5v1M10 17h4\"/>"), std::string::npos);
  // The circle carries its own fill and gets no second one.
  EXPECT_NE(success.find("<circle cx=\"12\" cy=\"12\" r=\"9\" fill=\"none\"/><path fill=\"none\" "
                         "d=\"m7.5 12 3 3 6-6\"/>"),
            std::string::npos);
}

// Only alert.svg names a colour, the palette's "error"; every other icon's colorName is empty.
// Each paths string must be a run of self-closed elements, starting with '<' and ending with "/>".
TEST(OutlineIcons, NamesAndColours) {
  for (const auto& icon : ui::outlineIcons()) {
    SCOPED_TRACE(icon.name);
    EXPECT_EQ(icon.colorName, icon.name == "alert.svg" ? "error" : "");
    EXPECT_TRUE(icon.paths.starts_with("<"));
    EXPECT_TRUE(icon.paths.ends_with("/>"));
  }
}

// Only the exact upper-case spelling #00002E is swapped; #00002e stays, and bare occurrences
// outside attributes are swapped too. Both spellings are seven characters, so the output keeps the
// input's length, which the size check below relies on.
TEST(WhiteLogo, ReplacesTheExactNavySpellingOnly) {
  EXPECT_EQ(ui::whiteLogo("<path fill=\"#00002E\" d=\"M0 0\"/><path fill=\"#00002e\"/>#00002E#00002E"),
            "<path fill=\"#ffffff\" d=\"M0 0\"/><path fill=\"#00002e\"/>#ffffff#ffffff");

  auto logo = text(ui::embedded::logoSvg());
  EXPECT_NE(logo.find("viewBox=\"0 0 200 54\""), std::string_view::npos);
  // The embedded logo has eight paths: seven navy and one accent; after whiteLogo the seven are
  // white and the accent path is untouched.
  EXPECT_EQ(count(logo, "<path "), 8u);
  EXPECT_EQ(count(logo, "fill=\"#00002E\""), 7u);
  EXPECT_EQ(count(logo, "fill=\"#53CCE6\""), 1u);
  auto white = ui::whiteLogo(logo);
  EXPECT_EQ(count(white, "fill=\"#ffffff\""), 7u);
  EXPECT_EQ(count(white, "#00002E"), 0u);
  EXPECT_EQ(count(white, "fill=\"#53CCE6\""), 1u);
  EXPECT_EQ(white.size(), logo.size());
}

// The rail background is fixed text of 265 bytes: a navy rectangle with an accent ellipse rotated
// -28 degrees about its centre at (303, 576), which lies right of the 252-wide canvas, so only
// part of the ring is drawn.
TEST(BrandPanel, IsTheFixedDocument) {
  EXPECT_EQ(ui::brandPanelSvg(),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"252\" height=\"580\" viewBox=\"0 0 252 580\">"
            "<rect width=\"252\" height=\"580\" fill=\"#00002e\"/><ellipse cx=\"303\" cy=\"576\" rx=\"105\" "
            "ry=\"135\" transform=\"rotate(-28 303 576)\" fill=\"none\" stroke=\"#53cce6\" stroke-width=\"36\"/>"
            "</svg>");
  EXPECT_EQ(ui::brandPanelSvg().size(), 265u);
  // Written in lower case, so the logo's replacement would leave it alone.
  EXPECT_EQ(ui::whiteLogo(ui::brandPanelSvg()), ui::brandPanelSvg());
}

// Each required fragment is searched for anywhere in the text rather than parsed as XML; there
// must be exactly one supportedOS entry and the XML declaration must come first.
TEST(Manifest, CarriesEveryRequiredValue) {
  auto manifest = text(ui::embedded::manifestText());
  for (const char* needle : {
           "<assemblyIdentity version=\"1.0.0.0\" processorArchitecture=\"amd64\" name=\"Tarlume.USBCreator\" "
           "type=\"win32\"/>",
           "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
           ">true/pm</dpiAware>",
           ">true</longPathAware>",
           "xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"",
           "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"",
           "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"",
       }) {
    EXPECT_NE(manifest.find(needle), std::string_view::npos) << needle;
  }
  EXPECT_EQ(count(manifest, "<supportedOS "), 1u);
  EXPECT_TRUE(manifest.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
}

// Big-endian 16-bit read: bytes 0x03 0xE8 give 1000.
std::uint32_t be16(std::span<const unsigned char> b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

// The offset of a TrueType table, or 0.
std::size_t tableOffset(std::span<const unsigned char> font, std::string_view tag) {
  // The table count sits at byte 4 of the font's offset table; table records start at byte 12 and
  // are 16 bytes each, so record i begins at 12 + 16i, e.g. the third at 44.
  std::size_t tables = be16(font, 4);
  for (std::size_t i = 0; i < tables; ++i) {
    std::size_t record = 12 + 16 * i;
    if (text(font.subspan(record, 4)) == tag) {
      // Bytes 8 to 11 of a record hold the table's big-endian offset; the first byte is widened to
      // size_t before the 24-bit shift.
      return (std::size_t{font[record + 8]} << 24) | (font[record + 9] << 16) | (font[record + 10] << 8) |
             font[record + 11];
    }
  }
  return 0;
}

// Checks each face both from raw bytes and through stb_truetype, pairing each file with the OS/2
// weight class it must declare, 400 or 700.
TEST(Fonts, EmbeddedDmSansRegularAndBold) {
  const std::pair<std::span<const unsigned char>, unsigned> fonts[] = {
      {ui::embedded::dmSansRegular(), 400},
      {ui::embedded::dmSansBold(), 700},
  };
  for (const auto& [font, weight] : fonts) {
    SCOPED_TRACE(weight);
    // The size floor keeps the fixed header offsets read below inside the data.
    ASSERT_GT(font.size(), 40000u);
    EXPECT_EQ(be16(font, 0), 1u);  // TrueType outlines
    EXPECT_EQ(be16(font, 2), 0u);
    std::size_t head = tableOffset(font, "head"), os2 = tableOffset(font, "OS/2");
    ASSERT_NE(head, 0u);
    ASSERT_NE(os2, 0u);
    EXPECT_EQ(be16(font, head + 4), 4u);      // font revision 4.x
    EXPECT_EQ(be16(font, head + 18), 1000u);  // units per em
    // Offset 4 of the OS/2 table is usWeightClass, so each file must carry the weight it is loaded
    // as.
    EXPECT_EQ(be16(font, os2 + 4), weight);

    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, font.data(), 0));
    EXPECT_NE(stbtt_FindGlyphIndex(&info, 'K'), 0);
    // No check mark: the toolkit's fallback font draws it.
    EXPECT_EQ(stbtt_FindGlyphIndex(&info, 0x2713), 0);
  }
}

// Little-endian 32-bit read as ICO and BMP headers use; the top byte is cast to uint32_t before
// its 24-bit shift so the result does not go through a signed int.
std::uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The PNG is decoded forced to RGBA, while channels reports the file's own count, which must also
// be 4. Index 3 is the alpha of the top-left pixel. More than a third of the 180x180 pixels,
// 10800, must be the opaque accent 0x53CCE6.
TEST(Icons, ApplicationIconIsTheAccentMarkOnTransparency) {
  auto png = ui::embedded::iconPng();
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  std::span<const unsigned char> rgba(pixels, static_cast<std::size_t>(w) * h * 4);
  EXPECT_EQ(w, 180);
  EXPECT_EQ(h, 180);
  EXPECT_EQ(channels, 4);
  EXPECT_EQ(rgba[3], 0) << "corner must be transparent";
  std::size_t accent = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] == 255 && rgba[i] == 0x53 && rgba[i + 1] == 0xCC && rgba[i + 2] == 0xE6) ++accent;
  }
  EXPECT_GT(accent, 180u * 180u / 3);
  stbi_image_free(pixels);
}

// Reads the ICO directory by hand: a 6-byte header (reserved 0, type 1, count 3) and one 16-byte
// entry per image with width, height, bit count at +6, byte size at +8 and file offset at +12.
TEST(Icons, IconGroupHoldsThreeSizesWithAlpha) {
  auto ico = ui::embedded::iconIco();
  // Header plus three entries: 6 + 48 = 54 bytes.
  ASSERT_GE(ico.size(), 6u + 3 * 16);
  EXPECT_EQ(ico[0] | (ico[1] << 8), 0);
  EXPECT_EQ(ico[2] | (ico[3] << 8), 1);
  EXPECT_EQ(ico[4] | (ico[5] << 8), 3);
  const int sizes[] = {16, 32, 48};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    EXPECT_EQ(ico[entry], sizes[i]);
    EXPECT_EQ(ico[entry + 1], sizes[i]);
    EXPECT_EQ(ico[entry + 6] | (ico[entry + 7] << 8), 32);
    std::uint32_t bytes = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    // The entry's range must lie inside the file before the image is sliced out of it.
    ASSERT_LE(std::size_t{offset} + bytes, ico.size());
    auto dib = ico.subspan(offset, bytes);
    // Each image is a DIB with a 40-byte header whose height is twice the width, since an ICO
    // image stores its colour rows and its mask rows together.
    EXPECT_EQ(le32(dib, 0), 40u);
    EXPECT_EQ(le32(dib, 4), static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(le32(dib, 8), static_cast<std::uint32_t>(sizes[i] * 2));
    // Bottom-up BGRA: the first pixel is the transparent bottom-left corner; a fifth of the
    // way across the middle row lies inside the disk, beside the T.
    EXPECT_EQ(dib[40 + 3], 0);
    // Pixel at column size/5 of row size/2, counted from the bottom: for 32 that is row 16, column
    // 6, so byte 40 + (16*32 + 6)*4 = 2112; in BGRA, +3 is alpha and +2 is red.
    std::size_t centre = 40 + (static_cast<std::size_t>(sizes[i]) / 2 * sizes[i] + sizes[i] / 5) * 4;
    EXPECT_EQ(dib[centre + 3], 255);
    EXPECT_EQ(dib[centre + 2], 0x53);
  }
}

}  // namespace
