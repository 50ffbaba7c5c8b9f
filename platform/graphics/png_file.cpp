/*
 * Converts between pixel arrays and PNG files through libpng. Writing encodes into memory first
 * and touches the path only once the encoding has succeeded; reading decodes row by row straight
 * from the open file. In both directions a libpng error stores its text in a local message and
 * jumps back to the setjmp point, which frees the libpng structures and returns false.
 */
#include "platform/graphics/png_file.h"

#include "platform/files.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace gfx {
namespace {

// libpng reports errors through a long jump; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
    // The pointer is the message string handed over when the structure was created.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to stderr; the work carries on.
void OnPngWarning(png_structp, png_const_charp) {}

// The encoder's output gathers in memory and is written as a whole file at the end.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void FlushNothing(png_structp) {}

}  // namespace

bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                  std::string* error) {
    std::string message;
    if (width <= 0 || height <= 0 || !pixels) {
        if (error) *error = "no picture to write";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Destroying accepts a null png, so this covers a failure of either allocation.
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "out of memory";
        return false;
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    std::vector<uint8_t> bytes;
    // The first pass yields 0; an error in a later libpng call returns here with 1. The message
    // and both vectors are declared above, so the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "cannot write " + path + ": " + message;
        return false;
    }
    png_set_write_fn(png, &bytes, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* source = pixels + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            // PNG rows hold red, green, blue in that order: 0x00FF8040 becomes 255, 128, 64.
            row[3 * x] = uint8_t(source[x] >> 16);
            row[3 * x + 1] = uint8_t(source[x] >> 8);
            row[3 * x + 2] = uint8_t(source[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::string writeError;
    if (WriteOutputFile(path, bytes.data(), bytes.size(), writeError)) return true;
    if (error) *error = writeError;
    return false;
}

bool ReadPngFile(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height,
                 std::string* error) {
    std::string message;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        if (error) *error = "out of memory";
        return false;
    }
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = "cannot read " + path + ": " + message;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // These four transforms bring palette, grey, 16-bit and alpha pictures to 8-bit RGB. They must
    // be set before png_read_update_info, which makes the row size below reflect them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // A row must be exactly three bytes per pixel, 300 for a width of 100, because the loop below
    // indexes it that way.
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || png_get_rowbytes(png, info) != w * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error) *error = path + ": unsupported picture layout";
        return false;
    }
    // From here a decoding error leaves the caller's pixels overwritten, while width and height
    // change only on success.
    pixels->assign(size_t(w) * h, 0);
    row.resize(size_t(w) * 3);
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < w; ++x)
            (*pixels)[size_t(y) * w + x] = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    *width = int(w);
    *height = int(h);
    return true;
}

}  // namespace gfx
