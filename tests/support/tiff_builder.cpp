/*
 * Builds TIFF files in memory for tests by letting libtiff write through callbacks into a byte
 * vector, and decodes them again for comparison. WriteTiff takes each page in turn: it sets the
 * tags, writes the data as raw chunks, tiles or strips, then writes the directory. The tags have
 * to come first, because the tile or strip layout and the tile size are read back from the handle.
 * Entries are taken out of directories only after the handle is closed, when the bytes are final.
 * A libtiff refusal becomes a std::runtime_error through Check, while the decoding side reports
 * failure as an empty raster.
 */
#include "support/tiff_builder.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/services.h"

namespace rgtest {
namespace {

// The file image and its cursor, handed to the callbacks as the client handle. The cursor may
// stand past the end after a seek; the vector grows only when something is written there.
struct MemoryTiff {
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
};

// Reads may be short: with 10 bytes and the cursor at 8, a request for 4 copies 2 and returns 2.
// At or past the end the result is 0, which also keeps the subtraction below from wrapping.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (m->pos >= m->bytes.size() || n <= 0) {
        return 0;
    }
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), m->bytes.size() - m->pos);
    std::memcpy(buf, m->bytes.data() + m->pos, count);
    m->pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    if (n <= 0) {
        return 0;
    }
    // Writes overwrite in place and enlarge the vector only if they run past its end, so going
    // back to patch an offset keeps the bytes behind it. A gap left by a seek past the end is
    // filled with zeros by resize.
    const uint64_t end = m->pos + static_cast<uint64_t>(n);
    if (end > m->bytes.size()) {
        m->bytes.resize(end);
    }
    std::memcpy(m->bytes.data() + m->pos, buf, static_cast<size_t>(n));
    m->pos = end;
    return n;
}

// A whence other than SEEK_CUR and SEEK_END counts from the start of the file. A refused seek
// leaves the cursor where it was.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(m->pos);
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(m->bytes.size());
    }
    // The offset type is unsigned, so a backward step arrives as a huge number and the cast makes
    // it negative again: with 10 bytes, SEEK_END and -4 give 6.
    const int64_t target = base + static_cast<int64_t>(off);
    if (target < 0) {
        return static_cast<toff_t>(-1);
    }
    m->pos = static_cast<uint64_t>(target);
    return m->pos;
}

// Nothing is released here: the vector belongs to WriteTiff, which still needs the bytes after
// TIFFClose.
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t h) {
    return static_cast<MemoryTiff*>(h)->bytes.size();
}
// Zero tells libtiff that the file cannot be mapped, so it goes through the read and seek
// callbacks.
int MemMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

// Turns a failed libtiff result into an exception. Callers whose function reports success in
// another way pass a comparison, such as >= 0 for byte counts or == 0 for the field registration.
void Check(int ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("tiff_builder: libtiff refused ") + what);
    }
}

// The tag has to be known to the handle before it can be set, so an unknown one is registered
// first. TIFF_VARIABLE2 with the pass-count flag makes TIFFSetField expect a 32-bit count followed
// by the data pointer, which is how the call at the end passes them.
void SetRawTag(TIFF* tif, const RawTiffTag& raw) {
    if (TIFFFindField(tif, raw.tag, TIFF_ANY) == nullptr) {
        // The registered field keeps this pointer, not a copy of the text, so the name must
        // outlive the function; it is a non-const array because the struct member is a plain char
        // pointer.
        static char name[] = "TestRawTag";
        TIFFFieldInfo info = {
            raw.tag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, name};
        Check(TIFFMergeFieldInfo(tif, &info, 1) == 0, "a raw tag registration");
    }
    Check(TIFFSetField(tif, raw.tag, static_cast<uint32_t>(raw.bytes.size()), raw.bytes.data()),
          "a raw tag");
}

void SetTags(TIFF* tif, const TiffPage& p) {
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width), "ImageWidth");
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height), "ImageLength");
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample), "BitsPerSample");
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel), "SamplesPerPixel");
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar), "PlanarConfiguration");
    // Compression goes before the photometric block because the JPEG colour mode used there is a
    // pseudo-tag that libtiff knows only once the JPEG codec is selected.
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression), "Compression");
    if (p.sampleFormat) {
        Check(TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, *p.sampleFormat), "SampleFormat");
    }
    if (p.photometric) {
        Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, *p.photometric), "Photometric");
        if (*p.photometric == PHOTOMETRIC_YCBCR) {
            // With JPEG the caller's pixels are RGB and the codec converts them. Otherwise they
            // are YCbCr already, and subsampling 1,1 replaces the default 2,2 so that each pixel
            // has its three samples, as the layout of `pixels` assumes.
            if (p.compression == COMPRESSION_JPEG) {
                Check(TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB), "JPEGColorMode");
            } else {
                Check(TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1), "YCbCrSubsampling");
            }
        }
    }
    // A page with only one of the two tile sizes set is written in strips.
    if (p.tileWidth != 0 && p.tileLength != 0) {
        Check(TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileWidth), "TileWidth");
        Check(TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileLength), "TileLength");
    } else {
        // WriteStrips repeats this formula and must agree with it, or its strip numbers and sizes
        // would not match the tag. The lower bound of 1 keeps its division valid for a page of
        // height 0.
        const uint32_t rps = p.rowsPerStrip != 0 ? p.rowsPerStrip : std::max<uint32_t>(p.height, 1);
        Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps), "RowsPerStrip");
    }
    if (!p.extraSamples.empty()) {
        Check(TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extraSamples.size()),
                           p.extraSamples.data()),
              "ExtraSamples");
    }
    if (p.inkSet) {
        Check(TIFFSetField(tif, TIFFTAG_INKSET, *p.inkSet), "InkSet");
    }
    if (p.resolutionUnit) {
        Check(TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *p.resolutionUnit), "ResolutionUnit");
    }
    if (p.xResolution) {
        Check(TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(*p.xResolution)),
              "XResolution");
    }
    if (p.yResolution) {
        Check(TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(*p.yResolution)),
              "YResolution");
    }
    if (p.orientation) {
        Check(TIFFSetField(tif, TIFFTAG_ORIENTATION, *p.orientation), "Orientation");
    }
    if (p.xPosition) {
        Check(TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<double>(*p.xPosition)), "XPosition");
    }
    if (p.yPosition) {
        Check(TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<double>(*p.yPosition)), "YPosition");
    }
    if (!p.colormap.empty()) {
        // libtiff gets three bare pointers and reads 2^bps entries from each, so the length is
        // checked first: 8 bits need 3 x 256 = 768 entries.
        const size_t n = size_t{1} << p.bitsPerSample;
        if (p.colormap.size() != 3 * n) {
            throw std::runtime_error("tiff_builder: colormap needs 3 x 2^bps entries");
        }
        std::vector<uint16_t> map = p.colormap;
        Check(TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n),
              "ColorMap");
    }
    if (!p.iccProfile.empty()) {
        Check(TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(p.iccProfile.size()),
                           p.iccProfile.data()),
              "ICCProfile");
    }
    for (const RawTiffTag& raw : p.rawTags) {
        SetRawTag(tif, raw);
    }
}

// Bytes of the decoded image laid out as WriteTiff's `pixels`, padded with zeros.
std::vector<uint8_t> PaddedPixels(const TiffPage& p) {
    const uint64_t planes = p.planar == PLANARCONFIG_SEPARATE ? p.samplesPerPixel : 1;
    // Each row is rounded up to whole bytes before it is multiplied: 10 one-bit pixels take 2
    // bytes, so 3 rows take 6 and not the 4 that 30 packed bits would.
    const uint64_t total =
        planes * p.height *
        ((uint64_t{p.width} * (planes == 1 ? p.samplesPerPixel : 1) * p.bitsPerSample + 7) / 8);
    std::vector<uint8_t> out(p.pixels);
    // The resize works both ways: missing bytes become zero and surplus ones are cut off.
    out.resize(total, 0);
    return out;
}

void WriteStrips(TIFF* tif, const TiffPage& p) {
    const uint32_t rps = p.rowsPerStrip != 0 ? p.rowsPerStrip : std::max<uint32_t>(p.height, 1);
    // Rounded up, so a shorter last strip counts: 10 rows in strips of 4 give 3 strips, the last
    // with 2 rows.
    const uint32_t perPlane = (p.height + rps - 1) / rps;
    const bool separate = p.planar == PLANARCONFIG_SEPARATE;
    const uint32_t planes = separate ? p.samplesPerPixel : 1;
    const uint64_t rowBytes =
        (uint64_t{p.width} * (separate ? 1 : p.samplesPerPixel) * p.bitsPerSample + 7) / 8;
    // A private, writable copy is needed because libtiff may swap the samples of an uncompressed
    // strip in place when the file's byte order differs from the host's.
    std::vector<uint8_t> data = PaddedPixels(p);
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t s = 0; s < perPlane; ++s) {
            const uint32_t row = s * rps;
            const uint32_t rows = std::min(rps, p.height - row);
            uint8_t* start = data.data() + (uint64_t{plane} * p.height + row) * rowBytes;
            // Strip numbers run on from plane to plane: with 3 strips per plane, the first strip
            // of plane 1 is number 3.
            Check(TIFFWriteEncodedStrip(tif, plane * perPlane + s, start,
                                        static_cast<tmsize_t>(rows * rowBytes)) >= 0,
                  "a strip");
        }
    }
}

void WriteTiles(TIFF* tif, const TiffPage& p) {
    // Columns are addressed by byte offset below, which works only if a pixel starts on a byte
    // boundary.
    if (p.bitsPerSample % 8 != 0) {
        throw std::runtime_error("tiff_builder: tiles need whole-byte samples");
    }
    const bool separate = p.planar == PLANARCONFIG_SEPARATE;
    const uint32_t planes = separate ? p.samplesPerPixel : 1;
    const uint64_t pixelBytes = (separate ? 1 : p.samplesPerPixel) * (p.bitsPerSample / 8);
    const uint64_t rowBytes = p.width * pixelBytes;
    const uint64_t tileRowBytes = p.tileWidth * pixelBytes;
    const std::vector<uint8_t> data = PaddedPixels(p);
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
    for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < p.height; y += p.tileLength) {
            for (uint32_t x = 0; x < p.width; x += p.tileWidth) {
                // Tiles at the right and bottom edges are only partly filled, so without this they
                // would carry pixels of the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                // Only the columns inside the image are copied: for a 20-pixel RGB row in 16-pixel
                // tiles, the second tile takes 4 pixels, or 12 bytes. The row step within the tile
                // stays the full tile width.
                const uint64_t cols = std::min<uint64_t>(p.tileWidth, p.width - x) * pixelBytes;
                for (uint32_t r = 0; r < p.tileLength && y + r < p.height; ++r) {
                    const uint8_t* src = data.data() +
                                         (uint64_t{plane} * p.height + y + r) * rowBytes +
                                         x * pixelBytes;
                    std::memcpy(tile.data() + r * tileRowBytes, src, cols);
                }
                // The whole buffer is written even at the edges, since TIFF tiles all have the
                // same size; the part outside the image is zero.
                Check(TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane), tile.data(),
                                           static_cast<tmsize_t>(tile.size())) >= 0,
                      "a tile");
            }
        }
    }
}

// List positions serve directly as strip or tile numbers, so with separate planes the chunks of
// plane 0 come first, then those of plane 1. The bytes skip the codec, whatever the Compression
// tag says.
void WriteRawChunks(TIFF* tif, const TiffPage& p) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    for (size_t i = 0; i < p.rawChunks.size(); ++i) {
        std::vector<uint8_t> chunk = p.rawChunks[i];
        const auto index = static_cast<uint32_t>(i);
        const auto size = static_cast<tmsize_t>(chunk.size());
        Check((tiled ? TIFFWriteRawTile(tif, index, chunk.data(), size)
                     : TIFFWriteRawStrip(tif, index, chunk.data(), size)) >= 0,
              "a raw chunk");
    }
}

// Collects the bytes from the most significant down: little-endian 34 12 is read from its second
// byte, giving 0x12 and then 0x1234. A range outside the vector throws.
uint32_t Get(const std::vector<uint8_t>& b, uint64_t at, int size, bool bigEndian) {
    if (at + size > b.size()) {
        throw std::runtime_error("tiff_builder: directory outside the file");
    }
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        const uint32_t byte = b[at + (bigEndian ? i : size - 1 - i)];
        v = (v << 8) | byte;
    }
    return v;
}

// Does no range check of its own; DropTags writes only to a place that it has already read with
// Get.
void Put(std::vector<uint8_t>& b, uint64_t at, int size, uint32_t v, bool bigEndian) {
    for (int i = 0; i < size; ++i) {
        b[at + (bigEndian ? size - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Removes entries from the written directories: the entries after one move up and the
// next-directory offset follows them.
void DropTags(std::vector<uint8_t>& b, const std::vector<TiffPage>& pages, bool bigEndian) {
    // A classic TIFF holds the 32-bit offset of its first directory at byte 4. A directory is a
    // 2-byte count, 12-byte entries and the 4-byte offset of the next one. The walk pairs
    // directories with pages by order, as WriteTiff wrote them.
    uint64_t ifd = Get(b, 4, 4, bigEndian);
    for (const TiffPage& page : pages) {
        uint32_t count = Get(b, ifd, 2, bigEndian);
        for (uint16_t tag : page.dropTags) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint64_t entry = ifd + 2 + 12 * uint64_t{i};
                if (Get(b, entry, 2, bigEndian) == tag) {
                    // Moves the later entries and the 4-byte link: removing entry 1 of 5 shifts 3
                    // x 12 + 4 = 40 bytes. The vector keeps its length, so the offsets stored
                    // elsewhere in the file stay valid.
                    std::memmove(&b[entry], &b[entry + 12], 12 * (count - 1 - i) + 4);
                    --count;
                    Put(b, ifd, 2, count, bigEndian);
                    break;
                }
            }
        }
        // The reduced count has to be used here, because the link moved up with the entries.
        ifd = Get(b, ifd + 2 + 12 * uint64_t{count}, 4, bigEndian);
    }
}

}  // namespace

// Counts all samples of a pixel in one row whatever `planar` says. Ten pixels of three 1-bit
// samples are 30 bits, which round up to 4 bytes.
uint32_t TiffRowBytes(const TiffPage& page) {
    return static_cast<uint32_t>(
        (uint64_t{page.width} * page.samplesPerPixel * page.bitsPerSample + 7) / 8);
}

TiffPage GreyRampPage(uint32_t width, uint32_t height) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.xResolution = 96;
    page.yResolution = 96;
    page.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < page.pixels.size(); ++i) {
        // 37 is odd, so 256 consecutive samples all differ; the cast wraps, and sample 7 is 259 -
        // 256 = 3.
        page.pixels[i] = static_cast<uint8_t>(i * 37);
    }
    return page;
}

TiffPage FlatRgbPage(uint32_t width, uint32_t height, uint8_t level) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.photometric = 2;
    page.samplesPerPixel = 3;
    page.pixels.assign(size_t{width} * height * 3, level);
    return page;
}

TiffPage NoiseRgbPage(uint32_t width, uint32_t height, uint32_t seed) {
    TiffPage page = FlatRgbPage(width, height, 0);
    uint32_t x = seed;
    for (uint8_t& byte : page.pixels) {
        // The unsigned product wraps modulo 2^32, so a seed gives the same bytes on each run. The
        // top byte is taken because the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return page;
}

std::vector<uint8_t> WriteTiff(const std::vector<TiffPage>& pages, bool bigEndian, bool bigTiff) {
    MemoryTiff mem;
    std::string mode = "w";
    // The mode letters fix the file's byte order whatever the host's is: "wl" is little-endian,
    // "wb" big-endian, and a following "8" selects BigTIFF.
    mode += bigEndian ? "b" : "l";
    if (bigTiff) {
        mode += "8";
    }
    TIFF* tif = TIFFClientOpen("tiff_builder", mode.c_str(), &mem, MemRead, MemWrite, MemSeek,
                               MemClose, MemSize, MemMap, MemUnmap);
    Check(tif != nullptr, "to open a memory file");
    try {
        for (const TiffPage& p : pages) {
            SetTags(tif, p);
            // Raw chunks win over `pixels`, which is then ignored.
            if (!p.rawChunks.empty()) {
                WriteRawChunks(tif, p);
            } else if (TIFFIsTiled(tif)) {
                WriteTiles(tif, p);
            } else {
                WriteStrips(tif, p);
            }
            Check(TIFFWriteDirectory(tif), "the directory");
        }
    } catch (...) {
        // The handle has to be closed while `mem` still exists, since its callbacks point there;
        // the exception then goes on to the caller.
        TIFFClose(tif);
        throw;
    }
    TIFFClose(tif);
    const bool dropping = std::any_of(pages.begin(), pages.end(),
                                      [](const TiffPage& p) { return !p.dropTags.empty(); });
    if (dropping) {
        // DropTags relies on the 12-byte entries and 32-bit offsets of classic TIFF, which BigTIFF
        // does not have.
        if (bigTiff) {
            throw std::runtime_error("tiff_builder: dropTags needs classic TIFF");
        }
        DropTags(mem.bytes, pages, bigEndian);
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole file
    // would be copied.
    return std::move(mem.bytes);
}

// Goes through a real file, which lives until the function returns. A failed open, a missing page
// or a failed decode all give an empty vector.
std::vector<uint32_t> DecodeRgbaTopFirst(const std::vector<uint8_t>& tiff, int index) {
    TempFile file(tiff);
    TIFF* tif = TIFFOpen(file.Path().c_str(), "r");
    if (tif == nullptr) {
        return {};
    }
    std::vector<uint32_t> raster;
    uint32_t width = 0;
    uint32_t height = 0;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(index)) &&
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        raster.resize(static_cast<size_t>(width) * height);
        // The final 1 makes libtiff stop at the first error, and clearing the raster keeps a
        // half-decoded page from passing as a result.
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
            raster.clear();
        }
    }
    TIFFClose(tif);
    return raster;
}

// RGB with unassociated alpha gives true and grey with it false; associated alpha gives true for
// both, and an extra sample of unspecified meaning gives false.
bool LibtiffDecodePremultiplies(uint16_t photometric, uint16_t firstExtraSample) {
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    return firstExtraSample == EXTRASAMPLE_ASSOCALPHA ||
           (firstExtraSample == EXTRASAMPLE_UNASSALPHA && !grey);
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix) {
    // The process number separates test programs running at the same time, and the counter
    // separates the files of one process.
    static std::atomic<unsigned> counter{0};
    const char* dir = std::getenv("TMPDIR");
    m_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/rg_test_" +
             std::to_string(getpid()) + "_" + std::to_string(counter++) + suffix;
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("tiff_builder: cannot write " + m_path);
    }
}

TempFile::~TempFile() {
    std::remove(m_path.c_str());
}

std::u16string TempFile::Path16() const {
    return Utf8ToUtf16(m_path);
}

// Text that cannot be converted comes back as an empty string, not as an error.
std::u16string Utf8ToUtf16(const std::string& text) {
    return Widen(text, CP_UTF8).value_or(std::u16string());
}

}  // namespace rgtest
