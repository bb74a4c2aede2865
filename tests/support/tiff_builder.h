// Writes small TIFF files with libtiff for the tests: any photometric kind, strips or tiles,
// contiguous or separate planes, several pages, resolution and position tags, an ICC profile
// and arbitrary raw byte tags (Photoshop image resources 34377, the layer block 37724, ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rgtest {

// A tag written as raw bytes with a 32-bit count. Tags libtiff does not know are registered
// on the handle as TIFF_UNDEFINED with a variable count before they are set.
struct RawTiffTag {
    uint32_t tag = 0;
    std::vector<uint8_t> bytes;
};

struct TiffPage {
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    std::optional<uint16_t> photometric = 1;  // nullopt: the tag is left out
    uint16_t planar = 1;                      // 1 contiguous, 2 separate planes
    uint16_t compression = 1;
    std::optional<uint16_t> sampleFormat;  // 1 unsigned, 2 signed, 3 floating point
    uint32_t rowsPerStrip = 0;             // 0: one strip for the whole page
    uint32_t tileWidth = 0;                // both non-zero: a tiled page
    uint32_t tileLength = 0;
    std::vector<uint16_t> extraSamples;
    std::optional<uint16_t> inkSet;
    std::optional<uint16_t> resolutionUnit;
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::optional<uint16_t> orientation;
    std::optional<float> xPosition;
    std::optional<float> yPosition;
    // 3 × 2^bitsPerSample entries: all reds, then all greens, then all blues.
    std::vector<uint16_t> colormap;
    std::vector<uint8_t> iccProfile;
    std::vector<RawTiffTag> rawTags;
    // Tags taken out of the written directory, for files libtiff would not write itself
    // (XResolution without YResolution, say). Classic TIFF only.
    std::vector<uint16_t> dropTags;
    // Decoded pixels, top row first. Contiguous: height rows of (width × spp × bps + 7) / 8
    // bytes. Separate planes: spp planes one after the other, each height rows of
    // (width × bps + 7) / 8 bytes. Missing bytes are written as zero.
    std::vector<uint8_t> pixels;
    // When not empty: each strip or tile is written as these bytes as they stand (raw, not
    // encoded), one entry per strip or tile, for damaged data or odd stored byte counts.
    std::vector<std::vector<uint8_t>> rawChunks;
};

// The whole file in memory; throws std::runtime_error when libtiff refuses the description.
// A 96 dpi 8-bit grey page whose sample i (rows top first) is i * 37 modulo 256.
TiffPage GreyRampPage(uint32_t width, uint32_t height);
// An 8-bit RGB page (one plane) with every sample at `level`.
TiffPage FlatRgbPage(uint32_t width, uint32_t height, uint8_t level);
// An 8-bit RGB page (one plane) of pseudo-random samples from `seed`, which compresses to
// about its own size.
TiffPage NoiseRgbPage(uint32_t width, uint32_t height, uint32_t seed);

std::vector<uint8_t> WriteTiff(const std::vector<TiffPage>& pages, bool bigEndian = false,
                               bool bigTiff = false);

// Bytes of one row of a page as WriteTiff expects them (contiguous samples).
uint32_t TiffRowBytes(const TiffPage& page);

// libtiff's own RGBA decode of page `index` (TIFFReadRGBAImageOriented, top row first), the
// reference for the pixels of an import; empty when libtiff cannot decode the page.
std::vector<uint32_t> DecodeRgbaTopFirst(const std::vector<uint8_t>& tiff, int index = 0);

// Whether libtiff's RGBA decode holds the colour of a page premultiplied by its alpha, by the
// page's first extra sample: associated alpha is stored so, and the decode premultiplies
// unassociated alpha on the colour kinds (not on grey pages, which it keeps as stored).
bool LibtiffDecodePremultiplies(uint16_t photometric, uint16_t firstExtraSample);

// A straight level as libtiff's decode premultiplies it.
inline uint8_t PremultipliedLevel(uint8_t level, uint8_t alpha) {
    return static_cast<uint8_t>((uint32_t{level} * alpha + 127) / 255);
}

// A file in the temporary folder that is deleted with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".tif");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }
    std::u16string Path16() const;

private:
    std::string m_path;
};

// UTF-8 to UTF-16 for file names handed to the wide-path interfaces.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace rgtest
