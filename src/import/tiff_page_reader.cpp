#include "import/tiff_page_reader.h"

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/cb_exception.h"
#include "files/vc_file_disk.h"
#include "image/heap_block.h"
#include "image/dib_utils.h"
#include "import/colour_conversion.h"
#include "import/photoshop_handoff.h"
#include "import/tiff_client.h"
#include "import/tiff_rows.h"
#include "platform/services.h"

namespace {

constexpr float kDefaultDpi = 96.0f;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

[[noreturn]] void Refuse(BErrorCode code) {
    throw code;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

template <typename T>
using Block = std::unique_ptr<T[], FreeDeleter>;

// An uninitialised heap block of `bytes`, refused with BERR_OUT_OF_MEMORY when it does not fit in
// 32 bits or the heap has no room.
template <typename T>
Block<T> AllocateBlock(uint64_t count) {
    const uint64_t bytes = count * sizeof(T);
    if (count > kMax32 || bytes > kMax32) {
        Refuse(BERR_OUT_OF_MEMORY);
    }
    Block<T> block(static_cast<T*>(std::malloc(std::max<uint64_t>(bytes, 1))));
    if (!block) {
        Refuse(BERR_OUT_OF_MEMORY);
    }
    return block;
}

// While it lives, libtiff's raw-data buffer is exactly one uncompressed tile of the handle's
// page. libtiff 4.5's RGBA reader refuses an uncompressed tile read from a file that is not
// mapped unless that buffer holds exactly one tile, and its own buffer is rounded up to whole
// kilobytes. Other pages are left alone.
class ExactTileBuffer {
public:
    explicit ExactTileBuffer(TIFF* tif) : m_tif(tif) {
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        m_size = TIFFIsTiled(tif) != 0 ? TIFFTileSize(tif) : 0;
        if (compression != COMPRESSION_NONE || m_size <= 0) {
            return;
        }
        m_buffer = AllocateBlock<uint8_t>(static_cast<uint64_t>(m_size));
        TIFFReadBufferSetup(tif, m_buffer.get(), m_size);
    }
    // libtiff gets a buffer of its own again before this one goes.
    ~ExactTileBuffer() {
        if (m_buffer) {
            TIFFReadBufferSetup(m_tif, nullptr, m_size);
        }
    }
    ExactTileBuffer(const ExactTileBuffer&) = delete;
    ExactTileBuffer& operator=(const ExactTileBuffer&) = delete;

private:
    TIFF* m_tif;
    tmsize_t m_size = 0;
    Block<uint8_t> m_buffer;
};

// Refuses an uncompressed page whose strips or tiles store fewer bytes than they hold. libtiff
// reads such data by the size it expects, whatever the stored count says, so a short strip
// would give the bytes that follow it in the file as pixels.
void RefuseShortUncompressedData(TIFF* tif, uint32_t height, uint32_t rowsPerStrip) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE || height == 0 || rowsPerStrip == 0) {
        return;
    }
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t perPlane = (uint64_t{height} + rowsPerStrip - 1) / rowsPerStrip;
    const uint64_t tileBytes = tiled ? TIFFTileSize64(tif) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t needed = tileBytes;
        if (!tiled) {
            const uint64_t first = (i % perPlane) * rowsPerStrip;
            const uint64_t rows = std::min<uint64_t>(rowsPerStrip, height - first);
            needed = TIFFVStripSize64(tif, static_cast<uint32_t>(rows));
        }
        if (TIFFGetStrileByteCount(tif, i) < needed) {
            Refuse(BERR_NOT_TIFF);
        }
    }
}

int32_t Saturate32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A position tag as whole pixels, truncated toward zero.
int64_t PositionPixels(float value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    const double clamped = std::clamp<double>(value, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
    return static_cast<int64_t>(std::trunc(clamped));
}

// libtiff keeps both resolutions under one field bit and answers 0 for the one a file does
// not store; a zero (which says nothing about the resolution) counts as absent, so that the
// horizontal resolution stands in for a missing vertical one.
bool GetResolution(TIFF* tif, uint32_t tag, float* value) {
    float stored = 0;
    if (TIFFGetField(tif, tag, &stored) == 0 || stored == 0.0f) {
        return false;
    }
    *value = stored;
    return true;
}

// Makes directory `index` the current one. The directory after the current one is read from
// where the current one points, as TIFFSetDirectory would find it by walking the chain from
// the first: pages read in order then cost the same each however many come before them. A
// loop or a damaged link stops both ways alike, as libtiff checks every offset it follows.
bool SelectDirectory(TIFF* tif, int32_t index) {
    const uint64_t current = TIFFCurrentDirectory(tif);
    if (index > 0 && current + 1 == static_cast<uint64_t>(index)) {
        return TIFFReadDirectory(tif) != 0;
    }
    return TIFFSetDirectory(tif, static_cast<tdir_t>(index)) != 0;
}

enum class Route { Rgba, PackedGrey, Cmyk, Lab, Other, Grey };

struct PageTags {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint32_t rowsPerStrip = std::numeric_limits<uint32_t>::max();
    uint16_t photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t inkSet = INKSET_CMYK;
    uint16_t resolutionUnit = RESUNIT_INCH;
    bool hasXResolution = false;
    bool hasYResolution = false;
    float xResolution = 0;
    float yResolution = 0;
    float xPosition = 0;
    float yPosition = 0;
    bool tiled = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

// Without a unit the two resolutions give only the pixels' aspect: the page is as wide as one
// without resolution, and its height keeps that aspect.
float UnitlessVerticalDpi(const PageTags& t) {
    const double x = t.xResolution;
    const double y = t.yResolution;
    if (!t.hasXResolution || !(x > 0.0 && y > 0.0) || !std::isfinite(x) || !std::isfinite(y)) {
        return kDefaultDpi;
    }
    return static_cast<float>(std::clamp(kDefaultDpi * y / x, 1.0, 1000000.0));
}

struct RouteChoice {
    Route route;
    uint32_t depth;
    bool grey;
};

RouteChoice ChooseRoute(const PageTags& t, bool cmykPage, bool labPage) {
    const uint16_t p = t.photometric;
    const bool greyKind = p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_MINISBLACK;
    // 8-bit RGB, top row first: libtiff's RGBA reader would give the stored samples as they
    // are, so they are read by hand, straight into the bitmap, without its 32-bit raster.
    if (p == PHOTOMETRIC_RGB && !cmykPage && !labPage && t.samplesPerPixel == 3 &&
        t.bitsPerSample == 8 && t.planar == PLANARCONFIG_CONTIG &&
        t.orientation == ORIENTATION_TOPLEFT) {
        return {Route::Other, 24, false};
    }
    if ((p == PHOTOMETRIC_RGB || p == PHOTOMETRIC_PALETTE || p == PHOTOMETRIC_SEPARATED ||
         p == PHOTOMETRIC_YCBCR || p == PHOTOMETRIC_LOGL || p == PHOTOMETRIC_LOGLUV) &&
        !cmykPage && !labPage) {
        return {Route::Rgba, t.samplesPerPixel == 4 ? 32u : 24u, false};
    }
    // 2-bit grey goes with 1- and 4-bit grey to libtiff's RGBA reader; grey of 3, 5, 6 and 7
    // bits is read by hand and scaled to 8.
    if (greyKind && (t.bitsPerSample == 1 || t.bitsPerSample == 2 || t.bitsPerSample == 4)) {
        // Bilevel and 4-bit grey strips, top row first, keep their packed samples in a
        // palette bitmap of libtiff's grey levels: the same colours at a fraction of the work.
        if (t.bitsPerSample != 2 && t.samplesPerPixel == 1 && !t.tiled &&
            t.orientation == ORIENTATION_TOPLEFT) {
            return {Route::PackedGrey, t.bitsPerSample, false};
        }
        return {Route::Rgba, 24, false};
    }
    if (cmykPage) {
        return {Route::Cmyk, 32, false};
    }
    if (labPage) {
        return {Route::Lab, t.samplesPerPixel == 4 ? 32u : 24u, false};
    }
    if (!greyKind) {
        return {Route::Other, t.samplesPerPixel < 4 ? 24u : 32u, false};
    }
    return {Route::Grey, uint32_t{t.samplesPerPixel} * 8, true};
}

class PageRead {
public:
    PageRead(vcFile* file, TIFF* open, PageTransforms* transforms, int32_t pageIndex,
             PSD_ICCProfile* profile, LayerInfo** layers, uint32_t* layerCount,
             bool layersAsObjects, double* verticalDpi)
        : m_file(file),
          m_shared(open),
          m_transforms(transforms),
          m_pageIndex(pageIndex),
          m_profile(profile),
          m_layers(layers),
          m_layerCount(layerCount),
          m_layersAsObjects(layersAsObjects),
          m_verticalDpi(verticalDpi) {}

    void Run();
    // Closes the TIFF early, as a refusal does before it looks up its text; a handle the
    // caller opened stays open.
    void Close() {
        m_tif.reset();
        m_handle = nullptr;
    }

private:
    void ReadTags();
    bool HandOffToPhotoshop();
    void ReadRgba();
    void ReadPackedGrey();
    void ReadByHand();
    TransformHandle MakeLabTransform();
    cmsHTRANSFORM LabTransform(TransformHandle& own);
    void FillRecord(LayerInfo& record);
    // The horizontal resolution as a record's whole dpi.
    int32_t RecordDpi() const { return static_cast<int32_t>(m_horizontalDpi + 0.5f); }

    vcFile* m_file;
    TIFF* m_shared;
    PageTransforms* m_transforms;
    int32_t m_pageIndex;
    PSD_ICCProfile* m_profile;
    LayerInfo** m_layers;
    uint32_t* m_layerCount;
    bool m_layersAsObjects;
    double* m_verticalDpi;

    TiffHandle m_tif;  // a handle of our own
    TIFF* m_handle = nullptr;
    PageTags m_tags;
    RouteChoice m_route{};
    float m_horizontalDpi = kDefaultDpi;
    DibPtr m_dib;
    uint32_t m_dibSize = 0;
};

void PageRead::Run() {
    if (m_shared != nullptr) {
        m_handle = m_shared;
    } else {
        if (m_file != nullptr) {
            m_file->Open(kFileModeRead);
        }
        InstallPhotoshopLayerTagExtender();
        m_tif.reset(m_file != nullptr ? OpenTiffFile(m_file, "rb") : nullptr);
        m_handle = m_tif.get();
    }
    if (m_handle == nullptr) {
        Refuse(BERR_CANT_OPEN_FILE);
    }
    LayerInfo* record = AllocateLayerInfoArray(1);
    if (record == nullptr) {
        Refuse(BERR_OUT_OF_MEMORY);
    }
    *m_layers = record;
    *m_layerCount = 1;

    if (m_pageIndex < 0 || !SelectDirectory(m_handle, m_pageIndex)) {
        Refuse(BERR_PAGE_NOT_PRESENT);
    }
    ReadTags();
    const PageTags& t = m_tags;
    const bool cmykPage = t.photometric == PHOTOMETRIC_SEPARATED && t.inkSet == INKSET_CMYK;
    const bool labPage =
        (t.photometric == PHOTOMETRIC_CIELAB || t.photometric == PHOTOMETRIC_ICCLAB ||
         t.photometric == PHOTOMETRIC_ITULAB) &&
        !cmykPage;

    if (t.hasXResolution) {
        m_horizontalDpi = ConvertTiffResolution(t.xResolution, t.resolutionUnit);
        if (m_verticalDpi != nullptr) {
            *m_verticalDpi = m_horizontalDpi;
        }
    }
    if (t.hasYResolution && m_verticalDpi != nullptr) {
        *m_verticalDpi = t.resolutionUnit == RESUNIT_NONE
                             ? UnitlessVerticalDpi(t)
                             : ConvertTiffResolution(t.yResolution, t.resolutionUnit);
    }
    if (m_tags.rowsPerStrip > t.height) {
        m_tags.rowsPerStrip = t.height;
        TIFFSetField(m_handle, TIFFTAG_ROWSPERSTRIP, t.height);
    }

    m_route = ChooseRoute(t, cmykPage, labPage);
    // Nothing reads samples of more than 8 bits, integer or floating point, so they all get
    // the message of 16-bit pages.
    if (t.bitsPerSample > 8) {
        Refuse(BERR_16_BIT_CHANNELS);
    }
    if (cmykPage) {
        Refuse(BERR_CMYK_NOT_SUPPORTED);
    }

    if (HandOffToPhotoshop()) {
        return;
    }

    if (t.width > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        t.height > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        Refuse(BERR_OUT_OF_MEMORY);
    }
    RefuseShortUncompressedData(m_handle, t.height, m_tags.rowsPerStrip);
    {
        DIB* dib = nullptr;
        ErrorResult created = CreateDibWithPalette(
            static_cast<int32_t>(t.width), static_cast<int32_t>(t.height),
            static_cast<int32_t>(m_route.depth), m_route.grey, nullptr, 0, dib, m_dibSize);
        const uint32_t code = created.GetError();
        m_dib.reset(dib);
        if (code != 0 || !m_dib) {
            Refuse(BERR_OUT_OF_MEMORY);
        }
    }

    if (m_route.route == Route::Rgba) {
        ReadRgba();
    } else if (m_route.route == Route::PackedGrey) {
        ReadPackedGrey();
    } else {
        ReadByHand();
    }
    FillRecord(**m_layers);
    Close();
}

void PageRead::ReadTags() {
    TIFF* tif = m_handle;
    PageTags& t = m_tags;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &t.inkSet);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &t.resolutionUnit);
    t.hasXResolution = GetResolution(tif, TIFFTAG_XRESOLUTION, &t.xResolution);
    t.hasYResolution = GetResolution(tif, TIFFTAG_YRESOLUTION, &t.yResolution);
    TIFFGetField(tif, TIFFTAG_XPOSITION, &t.xPosition);
    TIFFGetField(tif, TIFFTAG_YPOSITION, &t.yPosition);
    t.tiled = TIFFIsTiled(tif) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &t.orientation);
}

// Reads the byte tags and gives the page to the Photoshop layer reader when it carries both
// Photoshop tags. True when the reader's records now stand for the page.
bool PageRead::HandOffToPhotoshop() {
    TIFF* tif = m_handle;
    uint32_t resourcesSize = 0;
    void* resources = nullptr;
    uint32_t layerSize = 0;
    void* layerBlock = nullptr;
    uint32_t iccSize = 0;
    void* icc = nullptr;
    const bool hasResources =
        TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &resourcesSize, &resources) != 0 && resources;
    const bool hasLayers =
        TIFFGetField(tif, kPhotoshopLayerTag, &layerSize, &layerBlock) != 0 && layerBlock;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) != 0 && icc != nullptr &&
        iccSize != 0 && m_profile != nullptr) {
        m_profile->SetData(static_cast<const uint8_t*>(icc), iccSize);
    }
    if (!hasResources || !hasLayers) {
        return false;
    }

    PhotoshopPageData page{};
    page.littleEndian = TIFFIsBigEndian(tif) == 0;
    page.layersAsObjects = m_layersAsObjects;
    page.colourMode = m_route.grey ? 1 : (m_tags.photometric == PHOTOMETRIC_CIELAB ? 9 : 3);
    page.width = m_tags.width;
    page.height = m_tags.height;
    page.bitsPerSample = m_tags.bitsPerSample;
    page.resources = static_cast<const uint8_t*>(resources);
    page.resourcesSize = resourcesSize;
    page.layerBlock = static_cast<const uint8_t*>(layerBlock);
    page.layerBlockSize = layerSize;

    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    int32_t resourceVerticalDpi = 0;
    if (!ReadPhotoshopLayers(page, &layers, &count, &resourceVerticalDpi) || layers == nullptr ||
        count == 0) {
        return false;
    }
    // Both directions of the page come from one source, so that it keeps its aspect ratio:
    // the image resources' resolution, or when they give none, the TIFF's own tags.
    if (layers[0].dpi > 0) {
        if (m_verticalDpi != nullptr) {
            *m_verticalDpi = resourceVerticalDpi > 0 ? resourceVerticalDpi : layers[0].dpi;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            layers[i].dpi = RecordDpi();
        }
    }
    // libtiff holds the layer block, nearly the whole file, with the directory: a shared
    // handle lets it go now rather than keep it while the layers are written.
    if (m_shared != nullptr) {
        TIFFFreeDirectory(m_shared);
    }
    Close();
    ReleaseLayerInfoArray(*m_layers, *m_layerCount);
    *m_layers = layers;
    *m_layerCount = count;
    return true;
}

// What the extra samples are; the first is the alpha when there is one.
std::vector<uint16_t> ExtraSampleKinds(TIFF* tif) {
    uint16_t count = 0;
    const uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0 || kinds == nullptr) {
        return {};
    }
    return std::vector<uint16_t>(kinds, kinds + count);
}

void PageRead::ReadRgba() {
    const uint32_t w = m_tags.width;
    const uint32_t h = m_tags.height;
    // The document carries straight colour. libtiff's RGBA reader premultiplies unassociated
    // alpha; declared associated (in the handle only), the stored colour comes through as it
    // is. Associated alpha is divided out below.
    std::vector<uint16_t> extra = ExtraSampleKinds(m_handle);
    const bool associated = !extra.empty() && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    if (!extra.empty() && extra[0] == EXTRASAMPLE_UNASSALPHA) {
        extra[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(m_handle, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()),
                     extra.data());
    }
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(m_handle, message) || !TIFFRGBAImageBegin(&image, m_handle, 1, message)) {
        Refuse(BERR_NOT_TIFF);
    }
    struct ImageEnd {
        TIFFRGBAImage* image;
        ~ImageEnd() { TIFFRGBAImageEnd(image); }
    } end{&image};
    const ExactTileBuffer rawTile(m_handle);
    image.req_orientation = ORIENTATION_BOTLEFT;
    // libtiff turns a top-down page bottom-up within each band it is asked for: a band then
    // lands at the mirrored place, as its rows would in one read of the whole page.
    const uint16_t o = image.orientation;
    const bool flipped = o == ORIENTATION_TOPLEFT || o == ORIENTATION_TOPRIGHT ||
                         o == ORIENTATION_LEFTTOP || o == ORIENTATION_RIGHTTOP;

    // Band by band, whole strips or rows of tiles at a time, so that each is decoded once.
    uint32_t unit = m_tags.rowsPerStrip;
    if (TIFFIsTiled(m_handle) != 0) {
        unit = 0;
        TIFFGetField(m_handle, TIFFTAG_TILELENGTH, &unit);
    }
    unit = std::clamp<uint32_t>(unit, 1, h);
    constexpr uint32_t kBandRows = 64;
    const uint32_t bandRows = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{unit} * ((kBandRows + unit - 1) / unit), h));
    Block<uint32_t> raster = AllocateBlock<uint32_t>(uint64_t{w} * bandRows);

    const uint32_t pixelBytes = m_route.depth / 8;
    const uint64_t stride = DibStride(w, m_route.depth);
    uint8_t* bitmap = DibPixels(m_dib.get());
    for (uint32_t y = 0; y < h; y += bandRows) {
        const uint32_t rows = std::min(bandRows, h - y);
        image.row_offset = static_cast<int>(y);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.get(), w, rows)) {
            Refuse(BERR_NOT_TIFF);
        }
        // Both the raster and the bitmap store their bottom row first.
        const uint64_t firstRow = flipped ? uint64_t{h} - y - rows : y;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* source = raster.get() + uint64_t{r} * w;
            uint8_t* out = bitmap + (firstRow + r) * stride;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t pixel = source[x];
                const auto alpha = static_cast<uint8_t>(TIFFGetA(pixel));
                out[0] = static_cast<uint8_t>(TIFFGetB(pixel));
                out[1] = static_cast<uint8_t>(TIFFGetG(pixel));
                out[2] = static_cast<uint8_t>(TIFFGetR(pixel));
                if (associated) {
                    for (int c = 0; c < 3; ++c) {
                        out[c] = StraightLevel(out[c], alpha);
                    }
                }
                if (pixelBytes == 4) {
                    out[3] = alpha;
                }
                out += pixelBytes;
            }
        }
    }
}

void PageRead::ReadPackedGrey() {
    TIFF* tif = m_handle;
    const uint32_t w = m_tags.width;
    const uint32_t h = m_tags.height;
    SetupTiffPalette(m_dib.get(), tif);
    const uint64_t rowBits = uint64_t{m_tags.bitsPerSample} * w;
    const uint64_t rowBytes = (rowBits + 7) / 8;
    const uint8_t tailMask =
        rowBits % 8 == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF << (8 - rowBits % 8));
    const uint64_t stripBytes = static_cast<uint64_t>(std::max<tmsize_t>(TIFFStripSize(tif), 0));
    const uint32_t rowsPerStrip = std::max<uint32_t>(m_tags.rowsPerStrip, 1);
    const uint64_t stride = DibStride(w, m_route.depth);
    if (uint64_t{std::min(rowsPerStrip, h)} * rowBytes > stripBytes || rowBytes > stride) {
        Refuse(BERR_NOT_TIFF);
    }
    Block<uint8_t> strip = AllocateBlock<uint8_t>(stripBytes);
    uint8_t* bitmap = DibPixels(m_dib.get());
    for (uint32_t y = 0; y < h; y += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, h - y);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.get(),
                                 static_cast<tmsize_t>(uint64_t{rows} * rowBytes)) == -1) {
            Refuse(BERR_NOT_TIFF);
        }
        // The stored rows are top-down; the bitmap is bottom-up. The bits after a row's last
        // pixel are whatever the file or the decoder left there: clear them, so the same pixels
        // always give the same document.
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* target = bitmap + (uint64_t{h} - 1 - (y + r)) * stride;
            std::memcpy(target, strip.get() + r * rowBytes, static_cast<size_t>(rowBytes));
            if (tailMask != 0xFF) {
                target[rowBytes - 1] &= tailMask;
            }
        }
    }
}

TransformHandle PageRead::MakeLabTransform() {
    ProfileHandle output;
    PSD_ICCProfile fallback;
    PSD_ICCProfile* holder = m_profile != nullptr ? m_profile : &fallback;
    if (LoadProfileResource(kSrgbProfileResource, holder)) {
        output.reset(cmsOpenProfileFromMem(holder->GetData(), holder->GetSize()));
    } else {
        output.reset(cmsCreate_sRGBProfile());
    }
    ProfileHandle input(cmsCreateLab2Profile(nullptr));
    if (!output || !input) {
        Refuse(BERR_ICC_PROFILE);
    }
    TransformHandle transform(
        cmsCreateTransform(input.get(), TYPE_Lab_DBL, output.get(), TYPE_BGR_8, 0, 0));
    if (!transform) {
        Refuse(BERR_ICC_PROFILE);
    }
    return transform;
}

// The Lab transform of this page: the import's, built on its first Lab page, or one of the
// page's own. The holder takes the sRGB profile on every Lab page either way.
cmsHTRANSFORM PageRead::LabTransform(TransformHandle& own) {
    if (m_transforms == nullptr) {
        own = MakeLabTransform();
        return own.get();
    }
    if (m_transforms->lab == nullptr) {
        m_transforms->lab = MakeLabTransform().release();
    } else if (m_profile != nullptr) {
        LoadProfileResource(kSrgbProfileResource, m_profile);
    }
    return m_transforms->lab;
}

void PageRead::ReadByHand() {
    TIFF* tif = m_handle;
    const PageTags& t = m_tags;
    const uint32_t w = t.width;
    const uint32_t h = t.height;
    const uint32_t spp = t.samplesPerPixel;
    const bool separate = t.planar == PLANARCONFIG_SEPARATE && spp > 1;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const Route route = m_route.route;

    // The unpacking scales samples of 1 to 8 bits to 8; the Lab conversion takes 8-bit
    // samples, and the Lab and RGB conversions need three of them. Anything else would read
    // past the buffers.
    const uint32_t bps = t.bitsPerSample;
    if (bps == 0 || bps > 8 || (route == Route::Lab && bps != 8) ||
        ((route == Route::Lab || route == Route::Other) && spp < 3)) {
        Refuse(BERR_NOT_TIFF);
    }

    SetupTiffPalette(m_dib.get(), tif);

    // Bytes of one stored row: of one plane with separate planes, else of all samples.
    const uint64_t rowBytes = (uint64_t{bps} * (separate ? 1 : spp) * w + 7) / 8;
    const uint32_t planes = separate ? spp : 1;
    uint64_t stripBytes = static_cast<uint64_t>(std::max<tmsize_t>(TIFFStripSize(tif), 0));
    stripBytes *= planes;
    if (rowBytes > kMax32 || stripBytes > kMax32) {
        Refuse(BERR_OUT_OF_MEMORY);
    }

    // Associated alpha comes back to straight colour on the grey and the other route, where
    // the alpha is the sample after the colour samples (one grey, or three).
    uint32_t premultipliedColours = 0;
    {
        const std::vector<uint16_t> extra = ExtraSampleKinds(tif);
        const uint32_t colours = route == Route::Grey ? 1 : 3;
        if (route != Route::Lab && !extra.empty() && extra[0] == EXTRASAMPLE_ASSOCALPHA &&
            spp == colours + extra.size()) {
            premultipliedColours = colours;
        }
    }

    TransformHandle ownLab;
    cmsHTRANSFORM lab = nullptr;
    LabEncoding encoding = LabEncoding::SignedAB;
    if (route == Route::Lab) {
        lab = LabTransform(ownLab);
        if (t.photometric == PHOTOMETRIC_ICCLAB) {
            encoding = LabEncoding::UnsignedAB;
        }
    }

    uint32_t bandHeight = 0;
    uint64_t bandBytes = 0;
    uint64_t tileBytes = 0;
    uint32_t tileWidth = 0;
    if (tiled) {
        uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        if (tileWidth == 0 || tileLength == 0) {
            Refuse(BERR_NOT_TIFF);
        }
        bandHeight = tileLength;
        tileBytes = static_cast<uint64_t>(std::max<tmsize_t>(TIFFTileSize(tif), 0));
        bandBytes = tileBytes * (w / tileWidth + 1) * planes;
    } else {
        bandHeight = t.rowsPerStrip;
        bandBytes = stripBytes;
    }
    if (bandHeight == 0) {
        Refuse(BERR_NOT_TIFF);
    }
    Block<uint8_t> band = AllocateBlock<uint8_t>(bandBytes);
    Block<uint8_t> tile = AllocateBlock<uint8_t>(tiled ? tileBytes : 0);
    const uint64_t unpackedBytes = uint64_t{spp} * w;
    Block<uint8_t> row = AllocateBlock<uint8_t>(unpackedBytes);

    const uint64_t scanline = static_cast<uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 0));
    const uint64_t tileRow = static_cast<uint64_t>(std::max<tmsize_t>(TIFFTileRowSize(tif), 0));
    // The band holds its planes one after the other, each of `rows` rows of bandRowBytes.
    const uint64_t bandRowBytes = tiled ? scanline : rowBytes;
    if (tiled && separate && scanline != rowBytes) {
        Refuse(BERR_NOT_TIFF);
    }
    const uint64_t stride = DibStride(w, m_route.depth);
    const uint64_t copyBytes = std::min(unpackedBytes, stride);
    uint8_t* bitmapRows = DibPixels(m_dib.get());

    for (uint32_t y = 0; y < h; y += bandHeight) {
        const uint32_t rows = std::min(bandHeight, h - y);
        // Every read and copy below stays inside its buffer.
        const uint64_t planeBytes = uint64_t{rows} * bandRowBytes;
        if (rowBytes > bandRowBytes || planeBytes * planes > bandBytes ||
            (tiled && uint64_t{rows} * tileRow > tileBytes)) {
            Refuse(BERR_NOT_TIFF);
        }
        if (tiled) {
            for (uint32_t plane = 0; plane < planes; ++plane) {
                uint8_t* planeStart = band.get() + plane * planeBytes;
                uint64_t offset = 0;
                for (uint32_t x = 0; x < w; x += tileWidth, offset += tileRow) {
                    if (TIFFReadTile(tif, tile.get(), x, y, 0, static_cast<uint16_t>(plane)) < 0) {
                        Refuse(BERR_NOT_TIFF);
                    }
                    if (offset >= scanline) {
                        continue;
                    }
                    const uint64_t copied = std::min(tileRow, scanline - offset);
                    CopyStridedRows(planeStart + offset, tile.get(), rows,
                                    static_cast<uint32_t>(copied),
                                    static_cast<uint32_t>(scanline - copied),
                                    static_cast<uint32_t>(tileRow - copied));
                }
            }
        } else {
            for (uint32_t plane = 0; plane < planes; ++plane) {
                if (TIFFReadEncodedStrip(
                        tif, TIFFComputeStrip(tif, y, static_cast<uint16_t>(plane)),
                        band.get() + plane * planeBytes, static_cast<tmsize_t>(planeBytes)) == -1) {
                    Refuse(BERR_NOT_TIFF);
                }
            }
        }
        for (uint32_t k = rows; k-- > 0;) {
            UnpackSamples(band.get() + k * bandRowBytes, row.get(), w, rows, t.bitsPerSample,
                          static_cast<uint16_t>(spp),
                          separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
            if (premultipliedColours != 0) {
                UnpremultiplyRow(row.get(), w, spp, premultipliedColours,
                                 t.photometric == PHOTOMETRIC_MINISWHITE);
            }
            if (route == Route::Lab) {
                ConvertLabRow(lab, row.get(), w, spp, encoding);
            } else if (route == Route::Other) {
                SwapRedBlue(row.get(), w, spp);
            }
            // The by-hand routes take the stored rows as top-down; the bitmap is bottom-up.
            std::memcpy(bitmapRows + uint64_t{h - 1 - (y + k)} * stride, row.get(), copyBytes);
        }
    }
}

void PageRead::FillRecord(LayerInfo& record) {
    const int64_t w = m_tags.width;
    const int64_t h = m_tags.height;
    const int64_t x = PositionPixels(m_tags.xPosition);
    const int64_t y = PositionPixels(m_tags.yPosition);
    record.docLeft = 0;
    record.docTop = 0;
    record.docWidth = static_cast<int32_t>(w);
    record.docHeight = static_cast<int32_t>(h);
    record.colourDib = m_dib.release();
    record.layerLeft = static_cast<int32_t>(x);
    record.layerTop = static_cast<int32_t>(y);
    record.layerRight = Saturate32(x + w);
    record.layerBottom = Saturate32(y + h);
    record.alphaDib = nullptr;
    record.opacity = 255;
    record.blendMode = 0;
    record.layerKind = 1;
    record.hidden = 0;
    record.flatPage = 1;
    record.dpi = RecordDpi();
    // Every flat page is named after the first: the host relies on that name.
    const char name[] = "TIFF Image 1";
    for (size_t i = 0; i < sizeof(name); ++i) {
        record.name[i] = static_cast<char16_t>(name[i]);
    }
}

void CopyErrorText(BErrorCode code, char* errorText) {
    if (errorText == nullptr) {
        return;
    }
    CBException error(code, 0, 0, 0, 0, 0);
    const char* text = error.GetMessage(GetModuleInstance());
    const size_t length = text != nullptr ? strnlen(text, kPageErrorTextSize - 1) : 0;
    if (length != 0) {
        std::memcpy(errorText, text, length);
    }
    errorText[length] = '\0';
}

}  // namespace

float ConvertTiffResolution(float value, uint16_t resolutionUnit) {
    if (resolutionUnit == RESUNIT_NONE) {
        return kDefaultDpi;
    }
    float dpi = value;
    if (resolutionUnit == RESUNIT_CENTIMETER) {
        dpi = value * 2.54f + 0.5f;
    }
    if (!(dpi >= 0.000001f)) {
        return kDefaultDpi;
    }
    return std::clamp(dpi, 1.0f, 1000000.0f);
}

int32_t ProbeTiffFile(const char16_t* path, uint32_t* width, uint32_t* height,
                      double* horizontalDpi, bool* bigEndian) {
    if (path == nullptr || *path == u'\0') {
        return 0;
    }
    TiffFileSession session(path);
    return ProbeTiff(session.Handle(), width, height, horizontalDpi, bigEndian);
}

int32_t ProbeTiff(TIFF* tif, uint32_t* width, uint32_t* height, double* horizontalDpi,
                  bool* bigEndian) {
    if (tif == nullptr) {
        return 0;
    }
    const uint64_t count = TIFFNumberOfDirectories(tif);
    if (TIFFSetDirectory(tif, 0)) {
        uint32_t value = 0;
        if (width != nullptr && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &value)) {
            *width = value;
        }
        if (height != nullptr && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &value)) {
            *height = value;
        }
        float resolution = 0;
        if (horizontalDpi != nullptr && GetResolution(tif, TIFFTAG_XRESOLUTION, &resolution)) {
            uint16_t unit = RESUNIT_INCH;
            TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
            *horizontalDpi = ConvertTiffResolution(resolution, unit);
        }
    }
    if (bigEndian != nullptr) {
        *bigEndian = TIFFIsBigEndian(tif) != 0;
    }
    return static_cast<int32_t>(std::min<uint64_t>(count, std::numeric_limits<int32_t>::max()));
}

ErrorResult ReadTiffPage(const char16_t* path, int32_t pageIndex, PSD_ICCProfile* profile,
                         LayerInfo** layers, uint32_t* layerCount, bool layersAsObjects,
                         double* verticalDpi, char* errorText) {
    std::unique_ptr<CFileDisk> file(new (std::nothrow)
                                        CFileDisk(std::u16string(path != nullptr ? path : u"")));
    if (!file) {
        CopyErrorText(BERR_OUT_OF_MEMORY, errorText);
        return ErrorResult(BERR_OUT_OF_MEMORY, 0, 0, 0);
    }
    return DecodeTiffPage(file.get(), pageIndex, profile, layers, layerCount, layersAsObjects,
                          verticalDpi, errorText);
}

namespace {

ErrorResult RunPageRead(vcFile* file, TIFF* open, PageTransforms* transforms, int32_t pageIndex,
                        PSD_ICCProfile* profile, LayerInfo** layers, uint32_t* layerCount,
                        bool layersAsObjects, double* verticalDpi, char* errorText) {
    if (layers == nullptr || layerCount == nullptr) {
        CopyErrorText(BERR_INVALID_PARAMETER, errorText);
        return ErrorResult(BERR_INVALID_PARAMETER, 0, 0, 0);
    }
    BErrorCode code = BERR_NONE;
    {
        PageRead read(file, open, transforms, pageIndex, profile, layers, layerCount,
                      layersAsObjects, verticalDpi);
        try {
            read.Run();
        } catch (BErrorCode refused) {
            code = refused;
        } catch (const std::bad_alloc&) {
            code = BERR_OUT_OF_MEMORY;
        }
        read.Close();
    }
    if (code != BERR_NONE) {
        CopyErrorText(code, errorText);
    }
    return ErrorResult(code, 0, 0, 0);
}

}  // namespace

ErrorResult DecodeTiffPage(vcFile* file, int32_t pageIndex, PSD_ICCProfile* profile,
                           LayerInfo** layers, uint32_t* layerCount, bool layersAsObjects,
                           double* verticalDpi, char* errorText) {
    return RunPageRead(file, nullptr, nullptr, pageIndex, profile, layers, layerCount,
                       layersAsObjects, verticalDpi, errorText);
}

ErrorResult ReadOpenTiffPage(TIFF* tif, int32_t pageIndex, PSD_ICCProfile* profile,
                             LayerInfo** layers, uint32_t* layerCount, bool layersAsObjects,
                             double* verticalDpi, char* errorText, PageTransforms* transforms) {
    if (tif == nullptr) {
        CopyErrorText(BERR_CANT_OPEN_FILE, errorText);
        return ErrorResult(BERR_CANT_OPEN_FILE, 0, 0, 0);
    }
    return RunPageRead(nullptr, tif, transforms, pageIndex, profile, layers, layerCount,
                       layersAsObjects, verticalDpi, errorText);
}

PageTransforms::~PageTransforms() {
    if (lab != nullptr) {
        cmsDeleteTransform(lab);
    }
}
