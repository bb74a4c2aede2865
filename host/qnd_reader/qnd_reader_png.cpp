// PNG decoding of bitmap records through libpng, with its side limits raised to what PNG
// holds: the import writes pictures past libpng's default million pixels a side.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "host/qnd_reader/qnd_reader_catalogue.h"

namespace {

struct PngSource {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->bytes->size() - source->at) {
        png_error(png, "PNG data cut short");
    }
    std::memcpy(data, source->bytes->data() + source->at, length);
    source->at += length;
}

// The message of libpng's last error, for the fault; libpng's handler would print and abort.
void KeepError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message != nullptr ? message : "libpng error";
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The libpng calls under one error return point; nothing in this frame needs destroying.
bool Decode(png_structp png, png_infop info, uint64_t limitBytes, bool headerOnlyOverLimit,
            QndImage& result, bool& tooLarge) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    const uint64_t bytes = uint64_t{result.width} * result.height * 4;
    if (bytes > limitBytes) {
        tooLarge = !headerOnlyOverLimit;
        return true;
    }
    // Eight-bit RGBA whatever was stored, as libpng's simplified reader gives it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    result.rgba.resize(static_cast<size_t>(bytes));
    const size_t stride = size_t{result.width} * 4;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < result.height; ++y) {
            png_read_row(png, result.rgba.data() + y * stride, nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

QndImage DecodeQndPng(const std::vector<uint8_t>& png, uint64_t limitBytes,
                      bool headerOnlyOverLimit) {
    if (png.empty()) {
        throw QndPayloadFault("PNG: no PNG data");
    }
    std::string error;
    png_structp reader =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, KeepError, IgnoreWarning);
    png_infop info = reader != nullptr ? png_create_info_struct(reader) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&reader, nullptr, nullptr);
        throw QndPayloadFault("PNG: libpng cannot start");
    }
    PngSource source{&png};
    png_set_read_fn(reader, &source, ReadFromMemory);
    QndImage result;
    bool tooLarge = false;
    const bool decoded = Decode(reader, info, limitBytes, headerOnlyOverLimit, result, tooLarge);
    png_destroy_read_struct(&reader, &info, nullptr);
    if (!decoded) {
        throw QndPayloadFault("PNG: " + error);
    }
    if (tooLarge) {
        throw QndPayloadFault("PNG: image of " + std::to_string(result.width) + " x " +
                              std::to_string(result.height) + " is too large to check");
    }
    return result;
}
