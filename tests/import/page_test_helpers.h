// Shared by the page reader and colour tests: reading a built TIFF and looking at bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cb_exception.h"
#include "image/dib.h"
#include "image/icc_profile.h"
#include "import/tiff_page_reader.h"
#include "psd/layer_info.h"
#include "support/tiff_builder.h"

namespace rgtest {

// The outcome of one page read; owns the records handed over.
struct PageOutcome {
    BErrorCode code = BERR_NONE;
    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    double verticalDpi = 0;
    std::string errorText;

    PageOutcome() = default;
    PageOutcome(const PageOutcome&) = delete;
    PageOutcome& operator=(const PageOutcome&) = delete;
    PageOutcome(PageOutcome&& other) noexcept
        : code(other.code),
          layers(other.layers),
          count(other.count),
          verticalDpi(other.verticalDpi),
          errorText(std::move(other.errorText)) {
        other.layers = nullptr;
        other.count = 0;
    }
    ~PageOutcome() { ReleaseLayerInfoArray(layers, count); }

    const DIB* Dib() const { return layers != nullptr ? layers[0].colourDib : nullptr; }
};

inline PageOutcome ReadPageFromPath(const std::u16string& path, int32_t index,
                                    PSD_ICCProfile* profile = nullptr,
                                    double startVerticalDpi = 12.5) {
    PageOutcome out;
    out.verticalDpi = startVerticalDpi;
    char text[kPageErrorTextSize] = "unset";
    ErrorResult result = ReadTiffPage(path.c_str(), index, profile, &out.layers, &out.count, true,
                                      &out.verticalDpi, text);
    out.code = result.GetError();
    out.errorText = out.code != BERR_NONE ? text : "";
    return out;
}

inline PageOutcome ReadPage(const std::vector<uint8_t>& tiff, int32_t index = 0,
                            PSD_ICCProfile* profile = nullptr, double startVerticalDpi = 12.5) {
    TempFile file(tiff);
    return ReadPageFromPath(file.Path16(), index, profile, startVerticalDpi);
}

// Pixel (x, y) of a bitmap, y counted from the top of the image.
inline const uint8_t* PixelAt(const DIB* dib, uint32_t x, uint32_t y) {
    const uint64_t stride = DibStride(static_cast<uint64_t>(dib->biWidth), dib->biBitCount);
    const uint64_t row = static_cast<uint64_t>(dib->biHeight) - 1 - y;
    return DibPixels(dib) + row * stride + uint64_t{x} * dib->biBitCount / 8;
}

inline std::vector<uint8_t> PixelBytes(const DIB* dib, uint32_t x, uint32_t y) {
    const uint8_t* p = PixelAt(dib, x, y);
    return std::vector<uint8_t>(p, p + dib->biBitCount / 8);
}

// The B, G, R colour of pixel (x, y), y counted from the top: through the palette for a
// bitmap of 1, 4 or 8 bits.
inline std::vector<uint8_t> ColourAt(const DIB* dib, uint32_t x, uint32_t y) {
    if (dib->biBitCount > 8) {
        const uint8_t* p = PixelAt(dib, x, y);
        return std::vector<uint8_t>(p, p + 3);
    }
    const uint64_t stride = DibStride(static_cast<uint64_t>(dib->biWidth), dib->biBitCount);
    const uint64_t row = static_cast<uint64_t>(dib->biHeight) - 1 - y;
    const uint64_t bit = uint64_t{x} * dib->biBitCount;
    const uint8_t byte = DibPixels(dib)[row * stride + bit / 8];
    const uint32_t shift = 8 - dib->biBitCount - static_cast<uint32_t>(bit % 8);
    const uint32_t index = (byte >> shift) & ((1u << dib->biBitCount) - 1);
    const RGBQUAD entry = DibPalette(dib)[index];
    return {entry.rgbBlue, entry.rgbGreen, entry.rgbRed};
}

}  // namespace rgtest
