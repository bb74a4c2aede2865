/*
 * Encodes small hand-made bitmaps to PNG in a memory file, decodes the result with libpng and
 * compares it with rows worked out by hand. MakeDib builds the input, Take pulls the written bytes
 * out of the file, and Decode turns them into a DecodedPng without any pixel conversion, so the
 * tests see the stored layout itself. Bitmaps that MakeDib cannot express, such as those with bit
 * fields or run-length data, are laid out byte by byte in a vector. Other tests check that refused
 * input leaves the file empty and that an exception thrown by the file comes out of the encoders.
 */
#include "image/png_encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/cb_exception.h"
#include "files/vc_file_memory.h"
#include "image/dib_utils.h"

namespace {

// A bitmap whose memory rows (bottom row first) are given, each without padding.
DibPtr MakeDib(int32_t width, int32_t depth, const std::vector<std::vector<uint8_t>>& rows,
               bool grey = false) {
    DIB* dib = nullptr;
    uint32_t size = 0;
    ErrorResult result = CreateDibWithPalette(width, static_cast<int32_t>(rows.size()), depth, grey,
                                              nullptr, 0, dib, size);
    EXPECT_EQ(result.GetError(), BERR_NONE);
    const size_t stride = DibStride(static_cast<uint64_t>(width), static_cast<uint32_t>(depth));
    // The filler makes row padding differ from zero, so an encoder that took padding for pixels
    // would be noticed. A 24-bit row of 2 pixels has 6 bytes in a stride of 8, which leaves two
    // bytes of 0xCC.
    std::memset(DibPixels(dib), 0xCC, stride * rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        // Nothing here checks the length, so a row given by a test must not be longer than the
        // stride.
        std::memcpy(DibPixels(dib) + r * stride, rows[r].data(), rows[r].size());
    }
    return DibPtr(dib);
}

// ok turns true only after the whole stream has been read. When it is false the other members may
// be partly filled, which is why the tests assert it first.
struct DecodedPng {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1;
    int paletteEntries = 0;
    std::vector<png_color> palette;
    std::vector<std::vector<uint8_t>> rows;  // top row first, as stored
};

// Borrows the vector; it has to stay alive, as does the cursor, for as long as libpng reads.
struct ReadCursor {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp point in DecodeInto, so the copy below
    // never runs past the end of the vector.
    if (cursor->at + length > cursor->bytes->size()) {
        png_error(png, "truncated");
    }
    std::memcpy(out, cursor->bytes->data() + cursor->at, length);
    cursor->at += length;
}

void DecodeInto(png_structp png, png_infop info, DecodedPng& out) {
    // Errors inside libpng, and the one raised by ReadFromMemory, land here. Returning leaves
    // out.ok false, and Decode still destroys the read structures because it is the caller that
    // owns them.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return;
    }
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &out.paletteEntries) != 0) {
        // The palette pointer refers to memory held by the info structure, which Decode destroys,
        // so the entries are copied now.
        out.palette.assign(palette, palette + out.paletteEntries);
    }
    // No transformations are set, so this is the packed size as stored: 3 pixels of 4 bits give 2
    // bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.rows.assign(out.height, std::vector<uint8_t>(rowBytes));
    for (auto& row : out.rows) {
        png_read_row(png, row.data(), nullptr);
    }
    // Reading on to the end chunk means that a file cut off after its pixel rows does not count as
    // ok.
    png_read_end(png, nullptr);
    out.ok = true;
}

DecodedPng Decode(const std::vector<uint8_t>& bytes) {
    DecodedPng out;
    // With null handlers libpng uses its default error handling, which ends in the jump that
    // DecodeInto prepares for.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ReadCursor cursor{&bytes, 0};
    png_set_read_fn(png, &cursor, ReadFromMemory);
    DecodeInto(png, info, out);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// The bytes the encoder wrote, taken as the layer builder takes them.
std::vector<uint8_t> Take(CFileMemory& file) {
    // The length is read while the file still holds the block. DetachBuffer hands the block over,
    // and it is released with std::free after the copy.
    const uint32_t length = file.GetLength();
    uint8_t* block = file.DetachBuffer();
    std::vector<uint8_t> bytes(block, block + length);
    std::free(block);
    return bytes;
}

using Rows = std::vector<std::vector<uint8_t>>;

// A grey bitmap whose palette runs from white to black, as a white-is-zero page's does.
DibPtr InvertedGrey(DibPtr dib) {
    RGBQUAD* palette = DibPalette(dib.get());
    for (int i = 0; i < 256; ++i) {
        // Index 10 becomes level 245 and index 255 becomes 0, the values that the inverted case in
        // Layouts expects.
        const auto level = static_cast<uint8_t>(255 - i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
    return dib;
}

TEST(EncodeDibAsPng, Layouts) {
    struct Case {
        const char* name;
        DibPtr dib;
        bool zeroAlpha, expand16;
        int colourType, bitDepth;
        Rows expected;  // top row first
    };
    // Input rows are given bottom first and expected rows top first. In the first case {7, 8, 9,
    // 10, ...} is therefore the top row: its colour bytes are reversed to 9, 8, 7 and the fourth
    // byte 10 becomes alpha 255 - 10 = 245. In the 5-5-5 case the bytes 0xFF, 0x7F form 0x7FFF,
    // three full fields and so white, while 0x1F, 0x00 form 0x001F, full blue only.
    Case cases[] = {
        {"32-bit: RGB from BGR, alpha 255 minus the fourth byte, top row first",
         MakeDib(2, 32, {{1, 2, 3, 0, 4, 5, 6, 0}, {7, 8, 9, 10, 11, 12, 13, 255}}),
         false,
         false,
         PNG_COLOR_TYPE_RGB_ALPHA,
         8,
         {{9, 8, 7, 245, 13, 12, 11, 0}, {3, 2, 1, 255, 6, 5, 4, 255}}},
        {"32-bit with zero alpha",
         MakeDib(1, 32, {{1, 2, 3, 40}}),
         true,
         false,
         PNG_COLOR_TYPE_RGB_ALPHA,
         8,
         {{3, 2, 1, 0}}},
        {"24-bit",
         MakeDib(2, 24, {{1, 2, 3, 4, 5, 6}}),
         false,
         false,
         PNG_COLOR_TYPE_RGB,
         8,
         {{3, 2, 1, 6, 5, 4}}},
        {"16-bit grey and alpha as stored",
         MakeDib(2, 16, {{10, 20, 30, 40}}, true),
         false,
         false,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {{10, 20, 30, 40}}},
        {"16-bit grey is an index into an inverted palette; alpha as stored",
         InvertedGrey(MakeDib(2, 16, {{10, 20, 255, 40}}, true)),
         false,
         false,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {{245, 20, 0, 40}}},
        {"16-bit expanded with the 5-5-5 fields",
         MakeDib(2, 16, {{0xFF, 0x7F, 0x1F, 0x00}}),
         false,
         true,
         PNG_COLOR_TYPE_RGB,
         8,
         {{255, 255, 255, 0, 0, 255}}},
        {"8-bit palette",
         MakeDib(3, 8, {{0, 7, 255}}, true),
         false,
         false,
         PNG_COLOR_TYPE_PALETTE,
         8,
         {{0, 7, 255}}},
        {"4-bit palette",
         MakeDib(3, 4, {{0x12, 0x30}}),
         false,
         false,
         PNG_COLOR_TYPE_PALETTE,
         4,
         {{0x12, 0x30}}},
        {"1-bit palette",
         MakeDib(9, 1, {{0xA5, 0x80}}),
         false,
         false,
         PNG_COLOR_TYPE_PALETTE,
         1,
         {{0xA5, 0x80}}},
    };
    for (Case& c : cases) {
        CFileMemory file;
        file.Open(kFileModeReadWrite);
        ASSERT_TRUE(EncodeDibAsPng(&file, c.dib.get(), c.zeroAlpha, c.expand16, true)) << c.name;
        const DecodedPng png = Decode(Take(file));
        ASSERT_TRUE(png.ok) << c.name;
        EXPECT_EQ(png.colourType, c.colourType) << c.name;
        EXPECT_EQ(png.bitDepth, c.bitDepth) << c.name;
        EXPECT_EQ(png.width, static_cast<uint32_t>(c.dib->biWidth)) << c.name;
        // Comparing whole vectors also checks the number of rows and the exact packed length of
        // each.
        EXPECT_EQ(png.rows, c.expected) << c.name;
    }
}

TEST(EncodeDibAsPng, PaletteEntries) {
    DibPtr dib = MakeDib(4, 8, {{0, 1, 1, 0}}, true);
    // Cuts the 256 grey entries down to the first two; the PNG must then carry 2 palette entries,
    // not the 256 that the depth would allow.
    SetDibPalette(dib.get(), DibPalette(dib.get()), 2);
    // The pixel rows follow the shortened palette.
    std::memcpy(DibPixels(dib.get()), "\x00\x01\x01\x00", 4);
    CFileMemory file;
    file.Open(kFileModeReadWrite);
    ASSERT_TRUE(EncodeDibAsPng(&file, dib.get(), false, false, true));
    const DecodedPng png = Decode(Take(file));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.paletteEntries, 2);
    EXPECT_EQ(png.rows, (Rows{{0, 1, 1, 0}}));

    DibPtr grey = MakeDib(1, 8, {{5}}, true);
    CFileMemory greyFile;
    greyFile.Open(kFileModeReadWrite);
    ASSERT_TRUE(EncodeDibAsPng(&greyFile, grey.get(), false, false, false));
    const DecodedPng greyPng = Decode(Take(greyFile));
    // An assertion, because the lines below index entry 200 and would read outside a shorter
    // palette.
    ASSERT_EQ(greyPng.paletteEntries, 256);
    EXPECT_EQ(greyPng.palette[200].red, 200);
    EXPECT_EQ(greyPng.palette[200].blue, 200);
}

TEST(EncodeDibAsPng, BitFieldsAndRunLength) {
    // 16-bit with explicit 5-6-5 fields; the masks stand where a palette would.
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    const uint64_t stride = DibStride(2, 16);
    // Header of 40 bytes, three masks of 4 bytes, then one row: 2 pixels of 2 bytes fill a stride
    // of 4 without padding. The pixels therefore start at offset 52.
    std::vector<uint8_t> block(40 + sizeof masks + stride);
    DIB header{40, 2, 1, 1, 16, BI_BITFIELDS, static_cast<uint32_t>(stride), 0, 0, 0, 0};
    std::memcpy(block.data(), &header, 40);
    std::memcpy(block.data() + 40, masks, sizeof masks);
    const uint8_t pixels[4] = {0x1F, 0xF8, 0xE0, 0x07};  // 0xF81F magenta, 0x07E0 green
    std::memcpy(block.data() + 52, pixels, 4);
    CFileMemory file;
    file.Open(kFileModeReadWrite);
    ASSERT_TRUE(
        EncodeDibAsPng(&file, reinterpret_cast<const DIB*>(block.data()), false, true, true));
    DecodedPng png = Decode(Take(file));
    ASSERT_TRUE(png.ok);
    // 0xF81F has its red and blue fields full and green empty, giving 255, 0, 255. 0x07E0 has only
    // the six green bits set, giving 0, 255, 0. A 5-5-5 reading would give other values, so this
    // shows that the masks are used.
    EXPECT_EQ(png.rows, (Rows{{255, 0, 255, 0, 255, 0}}));

    // A zero mask is refused before anything is written.
    const uint32_t badMasks[3] = {0xF800, 0, 0x1F};
    // Only the masks change; header and pixels stay as in the accepted call, so the refusal can
    // come only from the zero green mask.
    std::memcpy(block.data() + 40, badMasks, sizeof badMasks);
    CFileMemory refused;
    refused.Open(kFileModeReadWrite);
    EXPECT_FALSE(
        EncodeDibAsPng(&refused, reinterpret_cast<const DIB*>(block.data()), false, true, true));
    EXPECT_EQ(refused.GetLength(), 0u);

    // An 8-bit run-length bitmap of 4 x 2 pixels.
    const uint8_t rle[] = {4, 9, 0, 0, 2, 3, 0, 1};
    // The palette of 256 entries of 4 bytes takes 1024 bytes between the header and the run-length
    // data.
    std::vector<uint8_t> rleBlock(40 + 1024 + sizeof rle);
    DIB rleHeader{40, 4, 2, 1, 8, BI_RLE8, sizeof rle, 0, 0, 256, 0};
    std::memcpy(rleBlock.data(), &rleHeader, 40);
    for (int i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                  static_cast<uint8_t>(i), 0};
        std::memcpy(rleBlock.data() + 40 + 4 * i, entry, 4);
    }
    std::memcpy(rleBlock.data() + 40 + 1024, rle, sizeof rle);
    CFileMemory rleFile;
    rleFile.Open(kFileModeReadWrite);
    ASSERT_TRUE(EncodeDibAsPng(&rleFile, reinterpret_cast<const DIB*>(rleBlock.data()), false,
                               false, true));
    png = Decode(Take(rleFile));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.rows, (Rows{{9, 9, 9, 9}, {3, 3, 0, 0}}));
}

TEST(EncodeDibAsPng, RefusesUnsupportedDepths) {
    std::vector<uint8_t> block(40 + 16, 0);
    // A well-formed 2 x 2 header whose only oddity is its depth of 2 bits.
    DIB header{40, 2, 2, 1, 2, BI_RGB, 8, 0, 0, 0, 0};
    std::memcpy(block.data(), &header, 40);
    CFileMemory file;
    file.Open(kFileModeReadWrite);
    EXPECT_FALSE(
        EncodeDibAsPng(&file, reinterpret_cast<const DIB*>(block.data()), false, false, true));
    EXPECT_FALSE(EncodeDibAsPng(&file, nullptr, false, false, true));
    // Both calls share the file, so one check at the end shows that neither the odd depth nor the
    // null bitmap caused a write.
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(EncodeDibWithMaskAsPng, Layouts) {
    DibPtr mask = MakeDib(2, 8, {{10, 20}, {30, 40}}, true);
    struct Case {
        const char* name;
        DibPtr colour;
        bool invert;
        int colourType;
        Rows expected;
    };
    // Mask and colour are paired row by row in memory and both turned over: the colour row {3, 4}
    // and the mask row {30, 40} form the top row 3, 30, 4, 40. Inverting replaces each mask value
    // m by 255 - m, so 30 becomes 225. For RGB the mask value follows each reversed colour triple.
    Case cases[] = {
        {"grey with mask",
         MakeDib(2, 8, {{1, 2}, {3, 4}}, true),
         false,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         {{3, 30, 4, 40}, {1, 10, 2, 20}}},
        {"grey with inverted mask",
         MakeDib(2, 8, {{1, 2}, {3, 4}}, true),
         true,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         {{3, 225, 4, 215}, {1, 245, 2, 235}}},
        {"RGB with mask",
         MakeDib(2, 24, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}),
         false,
         PNG_COLOR_TYPE_RGB_ALPHA,
         {{9, 8, 7, 30, 12, 11, 10, 40}, {3, 2, 1, 10, 6, 5, 4, 20}}},
    };
    for (Case& c : cases) {
        CFileMemory file;
        file.Open(kFileModeReadWrite);
        ASSERT_TRUE(EncodeDibWithMaskAsPng(&file, c.colour.get(), mask.get(), c.invert, true))
            << c.name;
        const DecodedPng png = Decode(Take(file));
        ASSERT_TRUE(png.ok) << c.name;
        EXPECT_EQ(png.colourType, c.colourType) << c.name;
        EXPECT_EQ(png.rows, c.expected) << c.name;
    }

    // Without a mask: palette and RGB, the mask encoder's own rules.
    DibPtr rgb = MakeDib(1, 24, {{1, 2, 3}});
    CFileMemory file;
    file.Open(kFileModeReadWrite);
    // A null mask is allowed for 24-bit colour and gives plain RGB with no alpha channel.
    ASSERT_TRUE(EncodeDibWithMaskAsPng(&file, rgb.get(), nullptr, false, false));
    const DecodedPng png = Decode(Take(file));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.rows, (Rows{{3, 2, 1}}));
}

TEST(EncodeDibWithMaskAsPng, RefusesCombinationsItCannotWrite) {
    DibPtr grey = MakeDib(2, 8, {{1, 2}, {3, 4}}, true);
    DibPtr mask = MakeDib(2, 8, {{1, 2}, {3, 4}}, true);
    DibPtr shortMask = MakeDib(2, 8, {{1, 2}}, true);
    DibPtr narrowMask = MakeDib(1, 8, {{1}, {3}}, true);
    DibPtr rgbMask = MakeDib(2, 24, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
    DibPtr bgra = MakeDib(2, 32, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}});
    DibPtr fourBit = MakeDib(2, 4, {{0x12}, {0x34}});
    // The pointers are borrowed from the bitmaps above, which must outlive the cases.
    struct Case {
        const char* name;
        const DIB* colour;
        const DIB* mask;
    };
    // Each mask case breaks one condition: equal height, equal width, an 8-bit mask, or a colour
    // depth that can take a mask. The last case has no mask at all: this encoder refuses 32-bit
    // colour even then, although EncodeDibAsPng accepts it.
    const Case cases[] = {
        {"mask with fewer rows", grey.get(), shortMask.get()},
        {"mask with fewer columns", grey.get(), narrowMask.get()},
        {"mask that is not 8-bit", grey.get(), rgbMask.get()},
        {"32-bit colour with a mask", bgra.get(), mask.get()},
        {"4-bit colour with a mask", fourBit.get(), mask.get()},
        {"32-bit colour without a mask", bgra.get(), nullptr},
    };
    for (const Case& c : cases) {
        CFileMemory file;
        file.Open(kFileModeReadWrite);
        EXPECT_FALSE(EncodeDibWithMaskAsPng(&file, c.colour, c.mask, false, true)) << c.name;
        // Refusal has to come before the first write, so not even a PNG signature may be in the
        // file.
        EXPECT_EQ(file.GetLength(), 0u) << c.name;
    }
}

// A file whose writes fail the way the memory file does when no memory is left.
class FailingFile : public vcFile {
public:
    // allowedWrites is the number of Write calls that succeed; the next one throws, and so does
    // each one after it.
    explicit FailingFile(uint32_t allowedWrites) : m_Allowed(allowedWrites) {}
    void Open(int32_t) override {}
    void Write(const void*, uint32_t) override {
        if (m_Allowed == 0) {
            throw CBException(BERR_OUT_OF_MEMORY);
        }
        // Reached only with a count above zero, so the unsigned value cannot wrap round.
        --m_Allowed;
    }
    void Flush() override {}
    uint32_t Read(void*, uint32_t, bool) override { return 0; }
    void Close() override {}
    void Delete() override {}
    bool IsEOF() override { return true; }
    uint32_t GetLength() override { return 0; }
    uint32_t Seek(int32_t, int32_t) override { return 0; }
    std::string GetName() override { return {}; }

private:
    uint32_t m_Allowed;
};

TEST(PngEncoders, FileExceptionReachesTheCallerAfterCleanUp) {
    DibPtr rgb = MakeDib(64, 24, Rows(64, std::vector<uint8_t>(64 * 3, 0x5A)));
    DibPtr mask = MakeDib(64, 8, Rows(64, std::vector<uint8_t>(64, 0x80)), true);
    // The exception comes at the first, second and fourth write. An encoder that made fewer than
    // four writes for this 64 x 64 image would return normally and hit ADD_FAILURE in the last
    // round.
    for (uint32_t allowed : {0u, 1u, 3u}) {
        FailingFile plain(allowed);
        try {
            EncodeDibAsPng(&plain, rgb.get(), false, false, true);
            // Reached whenever the encoder returns at all, so reporting the error as a plain false
            // would fail the test too.
            ADD_FAILURE() << "no exception after " << allowed << " writes";
        } catch (const CBException& error) {
            EXPECT_EQ(error.GetCode(), BERR_OUT_OF_MEMORY);
        }
        FailingFile masked(allowed);
        try {
            EncodeDibWithMaskAsPng(&masked, rgb.get(), mask.get(), false, true);
            ADD_FAILURE() << "no exception after " << allowed << " writes";
        } catch (const CBException& error) {
            EXPECT_EQ(error.GetCode(), BERR_OUT_OF_MEMORY);
        }
    }
}

}  // namespace
