// The benchmark's floor: only the work an import cannot avoid, one thread, row by row.
// Each flat page: libtiff strip decode, then libpng at zlib level 1 (libpng's own filter
// choice, which is adaptive for 8-bit RGB as the import's flat-page encoder). A page with a
// Photoshop layer block: each layer's PackBits rows decoded and written as an RGBA PNG with no
// filter at level 0, the settings of the import's encoder for layers with transparency. All
// PNGs go one after the other into one output file. With --all-filters flat pages get
// adaptive filtering whatever their depth, as the import's flat-page encoder sets it.
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Turns TIFF pages into PNG images appended to one open output file. main registers the layer tag,
// opens the input and asks each page for that tag: a page that has it goes to LayeredPage, any
// other to FlatPage. Both feed PngOut in the same order: constructor, Row from top to bottom, then
// End. A failed decode, a short layer block or a libpng error travels as an exception to main,
// which stops at the first one and answers 1.
constexpr uint32_t kLayerTag = 37724;

// libtiff calls this through the tag extender set in main. TIFF_VARIABLE2 with the pass-count flag
// at 1 makes TIFFGetField hand back a 32-bit count and a pointer, which is why main passes two
// addresses. The name is static so that it outlives the call.
void RegisterLayerTag(TIFF* tif) {
    static char name[] = "Photoshop_Layer";
    static const TIFFFieldInfo info[] = {
        {kLayerTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 0, 1, name}};
    TIFFMergeFieldInfo(tif, info, 1);
}

// Owns the two libpng handles but not the FILE, so several images can follow one another in it.
// Each method sets its own jump target: libpng jumps there on an error, and a target set in a
// function that has already returned may not be used.
class PngOut {
public:
    PngOut(FILE* file, uint32_t width, uint32_t height, int depth, int colourType, int level,
           bool noFilter, bool allFilters = false) {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        m_info = png_create_info_struct(m_png);
        if (setjmp(png_jmpbuf(m_png))) {
            throw std::runtime_error("libpng failed");
        }
        png_init_io(m_png, file);
        png_set_compression_level(m_png, level);
        // noFilter wins over allFilters; with neither set, libpng keeps its own choice.
        if (noFilter) {
            png_set_filter(m_png, 0, PNG_FILTER_VALUE_NONE);
        } else if (allFilters) {
            png_set_filter(m_png, 0, PNG_ALL_FILTERS);
        }
        png_set_IHDR(m_png, m_info, width, height, depth, colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(m_png, m_info);
    }
    ~PngOut() { png_destroy_write_struct(&m_png, &m_info); }
    void Row(const uint8_t* row) {
        if (setjmp(png_jmpbuf(m_png))) {
            throw std::runtime_error("libpng failed");
        }
        png_write_row(m_png, row);
    }
    void End() {
        if (setjmp(png_jmpbuf(m_png))) {
            throw std::runtime_error("libpng failed");
        }
        png_write_end(m_png, nullptr);
    }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Set by main before the first page and read by FlatPage alone.
bool g_allFilters = false;

void FlatPage(TIFF* tif, FILE* out) {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 1, spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Without the tag libtiff answers the largest 32-bit number, meaning one strip for the whole
    // page; the cut makes that a single step of the loop below.
    rowsPerStrip = std::min(rowsPerStrip, height);
    if (TIFFIsTiled(tif) || (bits != 1 && bits != 8) || (spp != 1 && spp != 3)) {
        throw std::runtime_error("the floor reads 1-bit and 8-bit grey or RGB strips only");
    }
    const int colourType = spp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    PngOut png(out, width, height, bits, colourType, 1, false, g_allFilters);
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)));
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    // With 40 rows in strips of 16, y takes 0, 16 and 32, and the last strip gives 40 - 32 = 8
    // rows.
    for (uint32_t y = 0; y < height; y += rowsPerStrip) {
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(),
                                 static_cast<tmsize_t>(strip.size())) < 0) {
            throw std::runtime_error("strip decode failed");
        }
        const uint32_t rows = std::min(rowsPerStrip, height - y);
        for (uint32_t r = 0; r < rows; ++r) {
            // 1-bit rows need no unpacking: both formats pack eight pixels to a byte with the
            // leftmost in the high bit.
            png.Row(strip.data() + r * rowBytes);
        }
    }
    png.End();
}

// A cursor over the layer block, in the byte order of the file it came from.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool littleEndian;

    // The test subtracts because at never passes size, so size - at cannot wrap, while at + n
    // could for a large n.
    const uint8_t* Take(size_t n) {
        if (n > size - at) {
            throw std::runtime_error("layer block too short");
        }
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
    // Reads up to four bytes, most significant first. The bytes 01 02 give 258 in big-endian
    // order; little-endian walks them backwards and gives 513.
    uint32_t Number(int bytes) {
        const uint8_t* p = Take(bytes);
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = (v << 8) | p[littleEndian ? bytes - 1 - i : i];
        }
        return v;
    }
    uint32_t U32() { return Number(4); }
    uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
};

// Decodes one PackBits row of `width` bytes; answers the bytes it consumed.
size_t UnpackRow(const uint8_t* in, size_t available, uint8_t* out, uint32_t width) {
    // With width 5, the bytes FE 07 01 0A 0B decode as follows: FE is -2, so 07 is written 3
    // times; 01 copies the next 2 bytes; the answer is 5. A header of -128 writes nothing.
    size_t i = 0;
    uint32_t x = 0;
    while (x < width && i < available) {
        const auto n = static_cast<int8_t>(in[i++]);
        if (n >= 0) {
            const uint32_t count = std::min<uint32_t>(n + 1, width - x);
            std::memcpy(out + x, in + i, std::min<size_t>(count, available - i));
            // The whole run is stepped over even when the row or the data ended inside it, so the
            // answer can exceed available; LayeredPage cuts it back.
            i += n + 1;
            x += count;
        } else if (n != -128) {
            const uint32_t count = std::min<uint32_t>(1 - n, width - x);
            std::memset(out + x, i < available ? in[i] : 0, count);
            ++i;
            x += count;
        }
    }
    return i;
}

// ids and lengths run in parallel, one entry per channel. A length covers the compression word,
// the row-length table and the rows.
struct LayerChannels {
    int32_t top, left, bottom, right;
    std::vector<int16_t> ids;
    std::vector<uint32_t> lengths;
};

void LayeredPage(const uint8_t* block, uint32_t size, bool littleEndian, FILE* out) {
    Cursor c{block, size, 0, littleEndian};
    c.Take(36);  // "Adobe Photoshop Document Data Block" and its NUL
    c.Take(8);   // "8BIM" "Layr"
    c.U32();
    // The count may be negative, and only its size matters here: -3 and 3 both mean three layers.
    const auto count = static_cast<int16_t>(c.U16());
    std::vector<LayerChannels> layers(count < 0 ? -count : count);
    for (LayerChannels& layer : layers) {
        layer.top = static_cast<int32_t>(c.U32());
        layer.left = static_cast<int32_t>(c.U32());
        layer.bottom = static_cast<int32_t>(c.U32());
        layer.right = static_cast<int32_t>(c.U32());
        const uint16_t channels = c.U16();
        for (uint16_t i = 0; i < channels; ++i) {
            layer.ids.push_back(static_cast<int16_t>(c.U16()));
            layer.lengths.push_back(c.U32());
        }
        c.Take(12);
        c.Take(c.U32());  // extra data
    }
    // The channel data follow after all the records, in the same order, so c simply goes on from
    // where the first loop left it.
    for (const LayerChannels& layer : layers) {
        const auto width = static_cast<uint32_t>(layer.right - layer.left);
        const auto height = static_cast<uint32_t>(layer.bottom - layer.top);
        // Per channel: the row lengths and the cursor into its PackBits rows.
        struct Stream {
            int16_t id;
            Cursor counts;
            const uint8_t* rows;
            size_t left;
        };
        std::vector<Stream> streams;
        for (size_t i = 0; i < layer.ids.size(); ++i) {
            const uint8_t* channel = c.Take(layer.lengths[i]);
            Cursor own{channel, layer.lengths[i], 0, littleEndian};
            if (own.U16() != 1) {
                throw std::runtime_error("the floor reads PackBits channels only");
            }
            Cursor counts{channel + 2, size_t{height} * 2, 0, littleEndian};
            // Checks that the table of 2-byte row lengths fits. For a height of 3 and a channel of
            // 20 bytes, own.at is then 2 + 6 = 8 and 12 bytes of rows are left.
            own.Take(size_t{height} * 2);
            streams.push_back({layer.ids[i], counts, channel + own.at, layer.lengths[i] - own.at});
        }
        // The test comes after the channels have been taken, so that c already stands at the next
        // layer's data.
        if (width == 0 || height == 0) {
            continue;
        }
        std::vector<uint8_t> plane(width);
        // Filled with 255 once, so a layer without a transparency channel comes out opaque.
        std::vector<uint8_t> row(size_t{width} * 4, 255);
        PngOut png(out, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, true);
        for (uint32_t y = 0; y < height; ++y) {
            for (Stream& s : streams) {
                const uint16_t length = s.counts.U16();
                const size_t used =
                    UnpackRow(s.rows, std::min<size_t>(length, s.left), plane.data(), width);
                // Moves on by what the decoder consumed, never beyond the bytes left.
                s.rows += std::min(used, s.left);
                s.left -= std::min(used, s.left);
                // Channel -1 is transparency and goes to the fourth byte of the RGBA pixel; 0, 1
                // and 2 are red, green and blue.
                const int offset = s.id == -1 ? 3 : s.id;
                if (offset < 0 || offset > 3) {
                    continue;
                }
                for (uint32_t x = 0; x < width; ++x) {
                    row[size_t{x} * 4 + offset] = plane[x];
                }
            }
            png.Row(row.data());
        }
        png.End();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[3], "--all-filters") == 0) {
        g_allFilters = true;
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: floor IN.tif OUT [--all-filters]\n");
        return 2;
    }
    // Must come before TIFFOpen, which already reads the first page's directory.
    TIFFSetTagExtender(RegisterLayerTag);
    TIFF* tif = TIFFOpen(argv[1], "rm");  // "m": no mapping, plain reads
    FILE* out = std::fopen(argv[2], "wb");
    if (tif == nullptr || out == nullptr) {
        std::fprintf(stderr, "floor: cannot open the files\n");
        return 1;
    }
    try {
        do {
            uint32_t size = 0;
            void* block = nullptr;
            if (TIFFGetField(tif, kLayerTag, &size, &block) && block != nullptr) {
                // The block belongs to libtiff and is valid until the next directory is read, so
                // the page is finished first.
                LayeredPage(static_cast<const uint8_t*>(block), size, !TIFFIsBigEndian(tif), out);
            } else {
                FlatPage(tif, out);
            }
        } while (TIFFReadDirectory(tif));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "floor: %s\n", error.what());
        return 1;
    }
    TIFFClose(tif);
    std::fclose(out);
    return 0;
}
