/*
 * Encodes PNGs in memory with libpng, then writes the finished bytes with platform::replaceFile,
 * and decodes greyscale PNGs from a file into 16-bit sample vectors. libpng errors go to pngError,
 * which stores the message in the caller's error string, registered as the error pointer, and
 * longjmps back to the setjmp in encodePng or readGreyPng; warnings are dropped. writePng and
 * writeGreyPng only lay out rows in PNG byte order and leave the encoding to encodePng.
 */
#include "tools/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <memory>

#include "platform/atomic_file.h"

namespace tool {

namespace {

// Collects the encoder's output through appendData until the whole image is encoded.
struct Buffer {
  std::vector<uint8_t> bytes;
};

void appendData(png_structp png, png_bytep data, png_size_t length) {
  auto* b = static_cast<Buffer*>(png_get_io_ptr(png));
  b->bytes.insert(b->bytes.end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush.
void flushNothing(png_structp) {}

// The error pointer is the std::string passed at creation; png_longjmp returns to the setjmp in
// the function that created the struct.
void pngError(png_structp png, png_const_charp msg) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = msg;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

namespace {

// Encodes rows of `bytesPerRow` bytes; the rows are given in PNG byte order.
bool encodePng(const std::string& path, int width, int height, int depth, int colorType,
               const uint8_t* rows, size_t bytesPerRow, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "empty image";
    return false;
  }
  Buffer out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
  if (!png) {
    error = "cannot start the PNG writer";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 on the first pass; after a libpng error, control comes back here non-zero,
  // the structures are freed and a general message is used if pngError left none.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (error.empty()) error = "cannot encode the PNG";
    return false;
  }
  png_set_write_fn(png, &out, appendData, flushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows lie contiguously, bytesPerRow apart; the const_cast is needed because png_write_row takes
  // a non-const pointer.
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * bytesPerRow));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Nothing is written to path until the whole image has been encoded in memory.
  if (!platform::replaceFile(path.c_str(), out.bytes.data(), out.bytes.size())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool writePng(const std::string& path, const RgbImage& image, std::string& error) {
  // RGB rows are 3 bytes per pixel with no padding.
  return encodePng(path, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, image.pixels.data(),
                   size_t(image.width) * 3, error);
}

bool writeGreyPng(const std::string& path, const GreyImage& image, std::string& error) {
  if (image.bitDepth != 8 && image.bitDepth != 16) {
    error = "a greyscale PNG has 8 or 16 bits";
    return false;
  }
  std::vector<uint8_t> bytes;
  // 16-bit samples are split high byte first, as PNG stores them, so 0x1234 becomes 0x12, 0x34; at
  // 8 bits only the low byte is kept.
  for (uint16_t v : image.samples) {
    if (image.bitDepth == 16) bytes.push_back(static_cast<uint8_t>(v >> 8));  // big-endian
    bytes.push_back(static_cast<uint8_t>(v));
  }
  return encodePng(path, image.width, image.height, image.bitDepth, PNG_COLOR_TYPE_GRAY, bytes.data(),
                   size_t(image.width) * size_t(image.bitDepth / 8), error);
}

bool readGreyPng(const std::string& path, GreyImage& image, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t sig[8];
  // The signature is checked before libpng starts; png_set_sig_bytes later tells it those 8 bytes
  // are already consumed.
  if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    error = path + " is not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
  if (!png) {
    error = "cannot start the PNG reader";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Kept outside the jump so that its storage is released after a longjmp.
  std::vector<png_bytep> rows;
  std::vector<uint8_t> raw;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // The path is put in front of whatever message pngError stored.
    error = path + ": " + (error.empty() ? "damaged PNG" : error);
    return false;
  }
  // Width or height above 65536 makes png_read_info raise an error through pngError.
  png_set_user_limits(png, 65536, 65536);
  png_init_io(png, f.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info);
  int type = png_get_color_type(png, info);
  // Colour type is checked straight after the header, before any pixel data is read.
  if (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + " is not a greyscale PNG";
    return false;
  }
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png);
  // 1, 2 and 4-bit samples are widened so that every sample takes one byte.
  if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) png_set_swap(png);  // samples in host (little-endian) order
  // Lets png_read_image handle interlaced files by running all passes into the full rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Row size is read after png_read_update_info, so it reflects the stripped alpha and the widened
  // depth.
  size_t rowBytes = png_get_rowbytes(png, info);
  raw.resize(rowBytes * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &raw[y * rowBytes];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  image.width = int(w);
  image.height = int(h);
  // depth is the file's depth before the transforms, so widened 1, 2 and 4-bit images are recorded
  // as 8.
  image.bitDepth = depth == 16 ? 16 : 8;
  image.samples.resize(size_t(w) * h);
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) {
      size_t i = size_t(y) * w + x;
      if (depth == 16) {
        uint16_t v;
        // memcpy avoids an unaligned read; png_set_swap has already put the bytes in host order.
        std::memcpy(&v, &raw[y * rowBytes + x * 2], 2);
        image.samples[i] = v;
      } else {
        image.samples[i] = raw[y * rowBytes + x];
      }
    }
  return true;
}

}  // namespace tool
