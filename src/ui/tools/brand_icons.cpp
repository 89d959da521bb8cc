// Build tool: rasterises the brand mark SVG into the application icon PNG and the
// Windows icon group (16, 32 and 48 pixel 32-bit images with alpha).
// Usage: brand-icons MARK.svg ICON.png ICON.ico
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#define NANOSVG_IMPLEMENTATION
#include <nanosvg.h>
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvgrast.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

struct ImageDeleter {
  void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct RasterizerDeleter {
  void operator()(NSVGrasterizer* r) const { nsvgDeleteRasterizer(r); }
};

// Straight (not premultiplied) RGBA, top row first.
std::vector<unsigned char> render(NSVGimage* image, int size) {
  std::unique_ptr<NSVGrasterizer, RasterizerDeleter> rast(nsvgCreateRasterizer());
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 4, 0);
  // Scale comes from the width: a mark 24 units wide rendered at 48 pixels is drawn at scale 2.
  float scale = static_cast<float>(size) / image->width;
  nsvgRasterize(rast.get(), image, 0, 0, scale, pixels.data(), size, size, size * 4);
  return pixels;
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One icon entry's image: a BITMAPINFOHEADER, bottom-up BGRA rows and the AND mask.
std::string dibEntry(const std::vector<unsigned char>& rgba, int size) {
  std::string out;
  // Each mask row is padded to a multiple of 4 bytes: 16 pixels need 4 bytes, 48 need 8.
  int maskStride = ((size + 31) / 32) * 4;
  // A 40-byte header: width, doubled height, 1 plane, 32 bits, no compression, the image's byte
  // count, then four zero fields. For 16 pixels the count is 16*16*4 + 4*16 = 1088.
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size * 2));  // colour rows plus mask rows
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  // Rows go bottom-up and each pixel is reordered from RGBA to BGRA.
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      out += static_cast<char>(p[3]);
    }
  }
  // A mask bit is set where alpha is 0, most significant bit first: x = 9 sets 0x40 in byte 1.
  for (int y = size - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(maskStride), '\0');
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) {
        row[static_cast<std::size_t>(x / 8)] =
            static_cast<char>(row[static_cast<std::size_t>(x / 8)] | (0x80 >> (x % 8)));
      }
    }
    out += row;
  }
  return out;
}

bool writeFile(const char* path, const std::string& bytes) {
  // trunc replaces any older file; the result of flush reports whether the write succeeded.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: brand-icons MARK.svg ICON.png ICON.ico\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves the stream failed with eof unset; an empty but readable
  // file passes and is rejected by the parse check below.
  if (!in && !in.eof()) {
    std::fprintf(stderr, "brand-icons: cannot read %s\n", argv[1]);
    return 1;
  }
  // nsvgParse writes into its input.
  std::vector<char> text(svg.begin(), svg.end());
  text.push_back('\0');
  // Lengths are parsed as pixels at 96 per inch; a null result, a width of 0 or less, or no shapes
  // ends the tool with status 1.
  std::unique_ptr<NSVGimage, ImageDeleter> image(nsvgParse(text.data(), "px", 96.0f));
  if (!image || image->width <= 0 || image->shapes == nullptr) {
    std::fprintf(stderr, "brand-icons: %s is not a drawable SVG\n", argv[1]);
    return 1;
  }

  // The large icon is written as a 180 by 180 RGBA PNG with 720-byte rows.
  auto big = render(image.get(), 180);
  if (!stbi_write_png(argv[2], 180, 180, 4, big.data(), 180 * 4)) {
    std::fprintf(stderr, "brand-icons: cannot write %s\n", argv[2]);
    return 1;
  }

  // The icon directory header holds a reserved 0, type 1 and a count of 3; image data starts after
  // it and three 16-byte entries, at 54.
  const int sizes[] = {16, 32, 48};
  std::string header, images;
  put16(header, 0);
  put16(header, 1);  // icon, not cursor
  put16(header, 3);
  std::uint32_t offset = 6 + 16 * 3;
  for (int size : sizes) {
    std::string entry = dibEntry(render(image.get(), size), size);
    // Width and height are single bytes, which holds for sizes up to 48.
    header += static_cast<char>(size);
    header += static_cast<char>(size);
    header += '\0';  // no palette
    header += '\0';
    put16(header, 1);
    put16(header, 32);
    // Each entry records its image's length and offset, and offsets add up: the 16-pixel image
    // (1128 bytes) sits at 54, the 32-pixel one at 1182, and the 48-pixel one at 5446.
    put32(header, static_cast<std::uint32_t>(entry.size()));
    put32(header, offset);
    offset += static_cast<std::uint32_t>(entry.size());
    images += entry;
  }
  // Header then images, in the order the offsets were counted.
  if (!writeFile(argv[3], header + images)) {
    std::fprintf(stderr, "brand-icons: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
