// PNG decoding of bitmap records through libpng's simplified reading interface.
#include <png.h>

#include <cstring>

#include "host/qnd_reader_catalogue.h"

QndImage DecodeQndPng(const std::vector<uint8_t>& png, uint64_t limitBytes,
                      bool headerOnlyOverLimit) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng requires a zeroed structure with the version set before the first call. Zeroing also
    // lets png_image_free run on the empty input path, where reading never began.
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        const std::string reason = png.empty() ? "no PNG data" : image.message;
        png_image_free(&image);
        throw QndPayloadFault("PNG: " + reason);
    }
    image.format = PNG_FORMAT_RGBA;
    QndImage result;
    result.width = image.width;
    result.height = image.height;
    // Widened before multiplying: 65536 x 65536 x 4 would wrap to 0 in 32 bits and pass the limit.
    const uint64_t bytes = static_cast<uint64_t>(image.width) * image.height * 4;
    // Checked before the buffer is allocated, so the header's dimensions alone cannot force a huge
    // allocation. A size equal to the limit is still decoded.
    if (bytes > limitBytes) {
        png_image_free(&image);
        if (headerOnlyOverLimit) {
            // The caller gets width and height with rgba left empty.
            return result;
        }
        throw QndPayloadFault("PNG: image of " + std::to_string(image.width) + " x " +
                              std::to_string(image.height) + " is too large to check");
    }
    result.rgba.resize(static_cast<size_t>(bytes));
    // A row stride of 0 means tightly packed rows, which matches the buffer size computed above.
    if (png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        throw QndPayloadFault("PNG: " + reason);
    }
    png_image_free(&image);
    return result;
}
