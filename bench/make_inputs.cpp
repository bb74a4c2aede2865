// Writes the benchmark's input files into a folder, with the project's own TIFF and
// Photoshop fixture builders: photo-like RGB pages (LZW, with and without an ICC profile), a
// G4 fax, a layered Photoshop TIFF and many 1x1 pages.
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/psd_builder.h"
#include "support/tiff_builder.h"

namespace {

using rgtest::PsdChannel;
using rgtest::PsdDocument;
using rgtest::PsdLayer;
using rgtest::TiffPage;

// The arithmetic wraps modulo 2^32, which unsigned types define, so the same coordinates and seed
// give the same value in every run and the inputs stay reproducible.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise: a few octaves of bilinearly interpolated random lattices, in 0..1.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_seed(seed) {}

    float At(uint32_t x, uint32_t y) const {
        float sum = 0;
        float amplitude = 0.5f;
        float total = 0;
        // The cells are 1024, 256, 64 and 16 pixels wide; the next, 4, ends the loop. Each octave
        // shifts the seed so that its lattice doesn't repeat the one before it.
        for (uint32_t cell = 1024, octave = 0; cell >= 8; cell /= 4, ++octave) {
            sum += amplitude * Lattice(x, y, cell, m_seed + octave * 7919u);
            total += amplitude;
            amplitude *= 0.5f;
        }
        // The four amplitudes add up to 0.9375, so dividing by their sum brings the result back to
        // the full 0..1 range.
        return sum / total;
    }

private:
    // Blends the random values at the four corners of the cell that holds the pixel. Neighbouring
    // cells hash the same shared corners, so the noise is continuous across their borders. With x
    // = 1536 and cell = 1024, cx is 1 and the fraction 0.5, halfway between lattice columns 1 and
    // 2.
    static float Lattice(uint32_t x, uint32_t y, uint32_t cell, uint32_t seed) {
        const uint32_t cx = x / cell;
        const uint32_t cy = y / cell;
        const float fx = Smooth(static_cast<float>(x % cell) / cell);
        const float fy = Smooth(static_cast<float>(y % cell) / cell);
        auto v = [&](uint32_t a, uint32_t b) { return (Hash(a, b, seed) & 0xFFFF) / 65535.0f; };
        const float top = v(cx, cy) + (v(cx + 1, cy) - v(cx, cy)) * fx;
        const float bottom = v(cx, cy + 1) + (v(cx + 1, cy + 1) - v(cx, cy + 1)) * fx;
        return top + (bottom - top) * fy;
    }
    // Has zero slope at 0 and 1, which hides the lattice lines that plain linear blending would
    // show; 0.25 becomes 0.15625 and 0.5 stays 0.5.
    static float Smooth(float t) { return t * t * (3 - 2 * t); }

    uint32_t m_seed;
};

// Clamping comes before the cast because converting an out-of-range float to uint8_t is undefined.
// The fraction is cut off, not rounded: 101.6 gives 101.
uint8_t Clamp8(float value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// Photo-like RGB: smooth shapes in correlated channels with a little sensor grain.
std::vector<uint8_t> PhotoPixels(uint32_t width, uint32_t height, uint32_t seed) {
    const Noise light(seed);
    const Noise hue(seed + 101);
    // Three interleaved bytes per pixel; the loop below writes them through one running pointer,
    // so it must visit the pixels row by row and emit exactly three bytes for each.
    std::vector<uint8_t> pixels(uint64_t{width} * height * 3);
    uint8_t* out = pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float l = light.At(x, y) * 255.0f;
            // The hue offset lies in -60..60 and is added to red and taken from blue, while green
            // follows the light alone. With l = 100, h = 20 and grain = 2 the pixel is 122, 101,
            // 82.
            const float h = (hue.At(x, y) - 0.5f) * 120.0f;
            // Whole steps from -2 to 2, hashed per pixel and so unrelated between neighbours,
            // which keeps LZW from finding long repeats in the smooth areas.
            const float grain = static_cast<float>(Hash(x, y, seed + 7) % 5) - 2.0f;
            *out++ = Clamp8(l + h + grain);
            *out++ = Clamp8(l + grain * 0.8f);
            *out++ = Clamp8(l - h + grain);
        }
    }
    return pixels;
}

TiffPage PhotoPage(uint32_t width, uint32_t height, uint32_t seed) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.samplesPerPixel = 3;
    page.photometric = PHOTOMETRIC_RGB;
    page.compression = COMPRESSION_LZW;
    page.rowsPerStrip = 16;
    page.xResolution = 300.0f;
    page.yResolution = 300.0f;
    page.resolutionUnit = RESUNIT_INCH;
    page.pixels = PhotoPixels(width, height, seed);
    return page;
}

// A wide-gamut RGB profile (not sRGB), so that the import converts every pixel.
std::vector<uint8_t> WideGamutProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels, so it is freed once. The profile keeps its own copy,
    // which allows the free before the profile is saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With a null buffer the call just reports the size needed; the second call fills a buffer of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A letter-size page at 300 dpi of text-like lines of word blocks, G4 coded.
TiffPage FaxPage(uint32_t seed) {
    TiffPage page;
    page.width = 2480;
    page.height = 3508;
    page.bitsPerSample = 1;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.compression = COMPRESSION_CCITTFAX4;
    page.xResolution = 300.0f;
    page.yResolution = 300.0f;
    page.resolutionUnit = RESUNIT_INCH;
    // Rows are padded to whole bytes: 2480 pixels take 310. The zero fill is a white page, since
    // min-is-white makes a set bit black.
    const uint32_t rowBytes = (page.width + 7) / 8;
    page.pixels.assign(uint64_t{rowBytes} * page.height, 0);
    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1 of the row.
    auto set = [&](uint32_t x, uint32_t y) {
        page.pixels[uint64_t{y} * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    // Each line is 32 rows of ink and 28 of gap. The starts run from 300 to 3120, which gives 48
    // lines and keeps the bottom margin free.
    for (uint32_t line = 300; line + 40 < page.height - 300; line += 60) {
        uint32_t x = 250;
        while (x < page.width - 250) {
            // Words are 40 to 259 pixels wide and depend on the seed, so pages with different
            // seeds are laid out differently.
            const uint32_t word = 40 + Hash(x, line, seed) % 220;
            for (uint32_t y = line; y < line + 32; ++y) {
                // The last word of a line is cut at the right margin, which also keeps set()
                // inside the row.
                for (uint32_t i = x; i < std::min(x + word, page.width - 250); ++i) {
                    // Letters: vertical strokes with gaps, a ragged top and bottom.
                    if ((i / 3 + y / 7) % 5 != 0 && Hash(i / 4, y / 5, seed) % 7 != 0) {
                        set(i, y);
                    }
                }
            }
            x += word + 25;
        }
    }
    return page;
}

// A layer of a soft-edged shape filled with banded colour, as painted layers tend to be:
// long runs that PackBits codes well.
PsdLayer ShapeLayer(uint32_t index, int32_t canvas) {
    PsdLayer layer;
    // The side is 1200 to 2799 pixels. The canvas must be larger than that, or the remainders
    // below would divide by zero or by a negative number turned into a huge unsigned one; a canvas
    // of 4000 leaves at least 1201 positions.
    const int32_t size = 1200 + static_cast<int32_t>(Hash(index, 1, 5) % 1600);
    const int32_t left = static_cast<int32_t>(Hash(index, 2, 5) % (canvas - size));
    const int32_t top = static_cast<int32_t>(Hash(index, 3, 5) % (canvas - size));
    // The order is top, left, bottom, right, with the last two exclusive.
    layer.rect = {top, left, top + size, left + size};
    layer.name = "Layer " + std::to_string(index + 1);
    layer.opacity = static_cast<uint8_t>(index % 3 == 0 ? 200 : 255);
    const Noise shade(index * 31 + 3);
    const auto pixels = static_cast<size_t>(size) * size;
    std::vector<uint8_t> channels[4];
    for (auto& c : channels) {
        c.resize(pixels);
    }
    const float centre = size / 2.0f;
    const uint8_t base[3] = {static_cast<uint8_t>(Hash(index, 4, 5)),
                             static_cast<uint8_t>(Hash(index, 5, 5)),
                             static_cast<uint8_t>(Hash(index, 6, 5))};
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const size_t at = static_cast<size_t>(y) * size + x;
            const float dx = (x - centre) / centre;
            const float dy = (y - centre) / centre;
            const float r = std::sqrt(dx * dx + dy * dy);
            // At the centre the value is far above 255 and clamps to opaque; it falls under 255
            // once r passes about 0.875 and is 0 from r = 1 outwards, so the corners are
            // transparent.
            channels[0][at] = Clamp8((1.0f - r) * 2048.0f);  // alpha: a disc, edge ~1/8 wide
            // Quantises the noise into flat steps of 12, which make the long runs; a value of 0.5
            // gives 72. Sampling every fourth point shrinks the shapes to a quarter of their size.
            const float band = std::floor(shade.At(x * 4, y * 4) * 12.0f) * 12.0f;
            for (int c = 0; c < 3; ++c) {
                channels[c + 1][at] = Clamp8(base[c] * 0.5f + band);
            }
        }
    }
    // In Photoshop files -1 is the transparency mask and 0 to 2 are red, green and blue, so this
    // order must match how the planes were filled above.
    const int16_t ids[4] = {-1, 0, 1, 2};
    for (int c = 0; c < 4; ++c) {
        PsdChannel channel;
        channel.id = ids[c];
        channel.compression = 1;
        channel.pixels = std::move(channels[c]);
        layer.channels.push_back(std::move(channel));
    }
    return layer;
}

void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
    // one test covers both.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    std::printf("  %s (%.1f MB)\n", path.c_str(), bytes.size() / 1e6);
}

// The large pages of the 32-bit benchmark under wine (bench/wine.sh), made only when asked
// for: they take hundreds of megabytes each.
const uint32_t kLargeWidths[] = {15360, 23040};
constexpr uint32_t kLargeHeight = 10240;

std::string LargeName(uint32_t width) {
    return "rgb_" + std::to_string(width) + "x" + std::to_string(kLargeHeight);
}

// Returns the process's exit status. The name must match a known one exactly, such as
// rgb_15360x10240; otherwise nothing is written.
int MakeLarge(const std::string& folder, const std::string& name) {
    for (const uint32_t width : kLargeWidths) {
        if (name == LargeName(width)) {
            Save(folder + "/" + name + ".tif",
                 rgtest::WriteTiff({PhotoPage(width, kLargeHeight, 5)}));
            return 0;
        }
    }
    std::fprintf(stderr, "make_inputs: no large input %s\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_inputs FOLDER [LARGE_INPUT]\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        if (argc == 3) {
            return MakeLarge(folder, argv[2]);
        }
        Save(folder + "/rgb_3840x2560.tif", rgtest::WriteTiff({PhotoPage(3840, 2560, 1)}));
        {
            // Both files come from the same page, so they differ just in the embedded profile. The
            // scope frees about 118 MB of pixels before the next input is built.
            TiffPage page = PhotoPage(7680, 5120, 1);
            Save(folder + "/rgb_7680x5120.tif", rgtest::WriteTiff({page}));
            page.iccProfile = WideGamutProfile();
            Save(folder + "/rgb_icc_7680x5120.tif", rgtest::WriteTiff({page}));
        }
        {
            std::vector<TiffPage> pages;
            for (uint32_t i = 0; i < 10; ++i) {
                pages.push_back(FaxPage(i));
            }
            Save(folder + "/fax_g4_10.tif", rgtest::WriteTiff(pages));
        }
        {
            constexpr int32_t kCanvas = 4000;
            PsdDocument document;
            for (uint32_t i = 0; i < 40; ++i) {
                document.layers.push_back(ShapeLayer(i, kCanvas));
            }
            const bool littleEndian = true;
            const std::vector<uint8_t> block = rgtest::WriteLayerBlock(document, littleEndian);
            // The layers are already serialised into the block, so their pixel planes can go
            // before the flat page and the file are built in memory.
            document.layers.clear();
            const std::vector<uint8_t> resources =
                rgtest::WriteImageResources({rgtest::ResolutionResource(300)});
            Save(folder + "/psd_40_layers.tif",
                 rgtest::WriteLayeredTiff(PhotoPage(kCanvas, kCanvas, 9), resources, block,
                                          !littleEndian));
        }
        for (const uint32_t count : {100u, 1000u, 5000u, 40000u}) {
            TiffPage tiny;
            tiny.samplesPerPixel = 3;
            tiny.photometric = PHOTOMETRIC_RGB;
            // Three bytes are a single RGB pixel; the page's dimensions stay at their defaults.
            tiny.pixels = {200, 100, 50};
            Save(folder + "/tiny_" + std::to_string(count) + "_pages.tif",
                 rgtest::WriteTiff(std::vector<TiffPage>(count, tiny)));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_inputs: %s\n", error.what());
        return 1;
    }
    return 0;
}
