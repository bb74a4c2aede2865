/*
 * Converts layer bitmaps to sRGB in place with Little CMS. ColourConverter::Convert works in a
 * fixed order: open the three profiles, stop early if the RGB input is the sRGB output itself,
 * build the transforms, then convert each suitable colourDib. Handles, transforms and the profile
 * bytes they were opened for stay in the object between calls, so pages sharing one profile pay
 * for the set-up once. The free functions do the same for a single call or apply a transform
 * supplied by the caller.
 */
#include "import/colour_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/dib_utils.h"
#include "import/colour_errors.h"
#include "platform/services.h"

namespace {

// The one code Convert answers, whether a profile or the CMYK transform is what failed.
constexpr uint32_t kOutOfMemory = BERR_OUT_OF_MEMORY;
constexpr cmsUInt32Number kPerceptual = 0;

cmsHPROFILE OpenProfileBytes(const void* data, uint32_t size) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    return cmsOpenProfileFromMem(data, size);
}

// Opens a profile resource from a temporary copy of its bytes.
cmsHPROFILE OpenProfileResource(uint32_t id) {
    PSD_ICCProfile copy;
    if (!LoadProfileResource(id, &copy)) {
        return nullptr;
    }
    // Little CMS copies a memory block it opens for reading, so the handle stays usable after
    // `copy` is destroyed on return.
    return OpenProfileBytes(copy.GetData(), copy.GetSize());
}

void CloseProfile(cmsHPROFILE profile) {
    if (profile != nullptr) {
        cmsCloseProfile(profile);
    }
}

}  // namespace

bool LoadProfileResource(uint32_t id, PSD_ICCProfile* holder) {
    if (holder == nullptr) {
        return false;
    }
    HINSTANCE module = GetModuleInstance();
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), "ICM_PROFILE");
    if (resource == nullptr) {
        return false;
    }
    HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr) {
        return false;
    }
    const void* bytes = LockResource(loaded);
    const DWORD size = SizeofResource(module, resource);
    if (bytes == nullptr) {
        FreeResource(loaded);
        return false;
    }
    const bool copied = holder->SetData(static_cast<const uint8_t*>(bytes), size);
    FreeResource(loaded);
    return copied;
}

// A CMYK profile in the holder replaces only the CMYK resource, and an RGB one only supplies the
// RGB input; the sRGB output comes from its resource in either case. The result does not tell of a
// missing sRGB output beside an RGB profile from the holder, so OpenProfiles tests all three
// handles itself.
bool ChooseColourProfiles(uint32_t cmykResourceId, uint32_t srgbResourceId, cmsHPROFILE* rgbInput,
                          cmsHPROFILE* srgbOutput, cmsHPROFILE* cmykInput,
                          const PSD_ICCProfile* holder) {
    *rgbInput = nullptr;
    *srgbOutput = nullptr;
    *cmykInput = nullptr;
    if (holder != nullptr && holder->GetData() != nullptr && holder->GetSize() != 0) {
        cmsHPROFILE own = OpenProfileBytes(holder->GetData(), holder->GetSize());
        if (own != nullptr) {
            // As an integer: a profile may carry a signature that names no enumerator.
            const auto space = static_cast<uint32_t>(cmsGetColorSpace(own));
            if (space == uint32_t{cmsSigCmykData}) {
                *cmykInput = own;
            } else if (space == uint32_t{cmsSigRgbData}) {
                *rgbInput = own;
            } else {
                // A profile of another colour space goes into no output, so nobody else could
                // close it later.
                cmsCloseProfile(own);
            }
        }
    }
    if (*cmykInput == nullptr) {
        // Only the CMYK transform, which no bitmap goes through, needs this profile: a failure
        // here is answered by the result alone.
        QuietColourErrors quiet;
        *cmykInput = OpenProfileResource(cmykResourceId);
    }
    *srgbOutput = OpenProfileResource(srgbResourceId);
    // The shared handle is the sign that the holder brought no RGB profile: Convert compares the
    // two, and Reset must not close both.
    if (*rgbInput == nullptr) {
        *rgbInput = *srgbOutput;
    }
    return *rgbInput != nullptr && *cmykInput != nullptr;
}

namespace {

// Bitmaps of 8 or 16 bits are passed over, and so is null, which lets Convert hand in a record
// without a colour bitmap.
bool ConvertsColour(const DIB* dib) {
    return dib != nullptr && (dib->biBitCount == 24 || dib->biBitCount == 32 ||
                              dib->biBitCount == 1 || dib->biBitCount == 4);
}

}  // namespace

ColourConverter::ColourConverter(uint32_t cmykResourceId, uint32_t srgbResourceId)
    : m_cmykResourceId(cmykResourceId), m_srgbResourceId(srgbResourceId) {}

ColourConverter::~ColourConverter() {
    Reset();
}

// Closes each handle once: when m_rgbInput and m_srgbOutput are the same handle, closing both
// would free it twice. Clearing the members allows repeated calls. m_key may keep old bytes,
// because OpenProfiles ignores it while m_opened is false.
void ColourConverter::Reset() {
    if (m_rgbTransform != nullptr) {
        cmsDeleteTransform(m_rgbTransform);
    }
    if (m_srgbOutput != m_rgbInput) {
        CloseProfile(m_srgbOutput);
    }
    CloseProfile(m_rgbInput);
    CloseProfile(m_cmykInput);
    m_rgbTransform = nullptr;
    m_rgbInput = nullptr;
    m_srgbOutput = nullptr;
    m_cmykInput = nullptr;
    m_opened = false;
    m_transformsBuilt = false;
    m_cmykTransformMade = false;
}

// Compares the profile's bytes, not the holder's address, because the driver passes one holder for
// all pages and its content can change between them. A held profile has at least one byte, so an
// empty m_key stands for no profile.
void ColourConverter::OpenProfiles(const PSD_ICCProfile* holder) {
    const bool held = holder != nullptr && holder->GetData() != nullptr && holder->GetSize() != 0;
    if (m_opened && held == !m_key.empty() &&
        (!held || (m_key.size() == holder->GetSize() &&
                   std::memcmp(m_key.data(), holder->GetData(), m_key.size()) == 0))) {
        return;
    }
    Reset();
    if (held) {
        m_key.assign(holder->GetData(), holder->GetData() + holder->GetSize());
    } else {
        m_key.clear();
    }
    ChooseColourProfiles(m_cmykResourceId, m_srgbResourceId, &m_rgbInput, &m_srgbOutput,
                         &m_cmykInput, holder);
    // A profile that did not open is tried again on the next page, as its errors were.
    m_opened = m_rgbInput != nullptr && m_cmykInput != nullptr && m_srgbOutput != nullptr;
}

void ColourConverter::BuildTransforms() {
    if (m_transformsBuilt) {
        return;
    }
    // Set before the attempt, so that a failed build is not repeated for the next page with the
    // same profile; Reset clears it.
    m_transformsBuilt = true;
    {
        // Made only to learn that it can be made, as the conversion requires; no bitmap goes
        // through it. Its failure must not end the import.
        QuietColourErrors quiet;
        cmsHTRANSFORM cmyk =
            cmsCreateTransform(m_cmykInput, TYPE_CMYK_8, m_rgbInput, TYPE_RGB_8, kPerceptual, 0);
        m_cmykTransformMade = cmyk != nullptr;
        if (cmyk != nullptr) {
            cmsDeleteTransform(cmyk);
        }
    }
    // This transform is made outside the quiet scope, so with the handler installed an error here
    // is kept in g_ColourErrorText, and the driver then ends the import.
    if (m_cmykTransformMade) {
        m_rgbTransform =
            cmsCreateTransform(m_rgbInput, TYPE_BGR_8, m_srgbOutput, TYPE_BGR_8, kPerceptual, 0);
    }
}

uint32_t ColourConverter::Convert(LayerInfo* layers, uint32_t count, const PSD_ICCProfile* holder) {
    OpenProfiles(holder);
    if (!m_opened) {
        Reset();  // tried afresh on the next page
        return kOutOfMemory;
    }
    // Without an RGB profile of its own no bitmap is converted, and nothing is built.
    if (m_rgbInput == m_srgbOutput) {
        return 0;
    }
    BuildTransforms();
    if (!m_cmykTransformMade) {
        return kOutOfMemory;
    }
    // A null RGB transform still gives the answer 0 with the bitmaps untouched; the kept error
    // text is then the only sign of the failure.
    if (m_rgbTransform != nullptr && layers != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            if (ConvertsColour(layers[i].colourDib)) {
                ConvertRgbDibInPlace(m_rgbTransform, layers[i].colourDib);
            }
        }
    }
    return 0;
}

uint32_t ConvertLayerColours(LayerInfo* layers, uint32_t count, const PSD_ICCProfile* holder,
                             uint32_t cmykResourceId, uint32_t srgbResourceId) {
    ColourConverter converter(cmykResourceId, srgbResourceId);
    return converter.Convert(layers, count, holder);
}

// Takes one of three routes by depth: palette entries, whole 24-bit rows, or 32-bit pixels through
// a band buffer. The transform must read and write 3 bytes per pixel, as the TYPE_BGR_8 one from
// BuildTransforms does. The 32-bit route can throw std::bad_alloc, but before it has changed a
// pixel.
void ConvertRgbDibInPlace(cmsHTRANSFORM transform, DIB* dib) {
    if (transform == nullptr || !ConvertsColour(dib) || dib->biWidth == 0 || dib->biHeight == 0) {
        return;
    }
    const uint32_t depth = dib->biBitCount;
    if (depth == 1 || depth == 4) {
        // A palette bitmap's colours are its palette's: converting the entries converts every
        // pixel as a 24-bit copy of the bitmap would be.
        const uint32_t entries = std::min<uint32_t>(dib->biClrUsed, 1u << depth);
        uint8_t* palette = reinterpret_cast<uint8_t*>(DibPalette(dib));
        // Treats the palette as an image one pixel wide with a stride of 4 bytes, so the fourth
        // byte of an entry is stepped over. The entry count is capped by the depth: a 4-bit bitmap
        // that claims 20 colours has 16 converted.
        cmsDoTransformLineStride(transform, palette, palette, 1, entries, 4, 4, 0, 0);
        return;
    }
    // Widened to 64 bits first, because the absolute value of INT32_MIN does not fit in 32. The
    // sign of the height gives only the row order, which does not matter here.
    const auto width = static_cast<uint64_t>(std::abs(int64_t{dib->biWidth}));
    const auto height = static_cast<uint64_t>(std::abs(int64_t{dib->biHeight}));
    const uint64_t stride = DibStride(width, depth);
    uint8_t* rows = DibPixels(dib);
    if (depth == 24) {
        // Same pixel layout in and out: Little CMS converts in place, all rows in one call.
        cmsDoTransformLineStride(transform, rows, rows, static_cast<cmsUInt32Number>(width),
                                 static_cast<cmsUInt32Number>(height),
                                 static_cast<cmsUInt32Number>(stride),
                                 static_cast<cmsUInt32Number>(stride), 0, 0);
        return;
    }
    // 32-bit pixels go through a packed B, G, R band, so the transform sees only colour bytes
    // and the fourth byte stays.
    constexpr uint64_t kBandBytes = 1u << 20;
    // A width of 1000 needs 3000 bytes per packed row, so 1048576 / 3000 gives 349 rows, and a
    // height of 800 runs as bands of 349, 349 and 102. A width of 400000 gives 0, which the clamp
    // raises to one row; without that the loop would not advance.
    const uint64_t bandRows = std::clamp<uint64_t>(kBandBytes / (width * 3), 1, height);
    std::vector<uint8_t> packed(static_cast<size_t>(bandRows * width * 3));
    for (uint64_t y = 0; y < height; y += bandRows) {
        const uint64_t count = std::min(bandRows, height - y);
        for (uint64_t r = 0; r < count; ++r) {
            const uint8_t* pixel = rows + (y + r) * stride;
            uint8_t* out = packed.data() + r * width * 3;
            for (uint64_t x = 0; x < width; ++x, pixel += 4, out += 3) {
                std::memcpy(out, pixel, 3);
            }
        }
        // Packed rows have no padding between them, so the whole band passes as one line of count
        // * width pixels.
        cmsDoTransform(transform, packed.data(), packed.data(),
                       static_cast<cmsUInt32Number>(count * width));
        for (uint64_t r = 0; r < count; ++r) {
            uint8_t* pixel = rows + (y + r) * stride;
            const uint8_t* in = packed.data() + r * width * 3;
            for (uint64_t x = 0; x < width; ++x, pixel += 4, in += 3) {
                std::memcpy(pixel, in, 3);
            }
        }
    }
}

// Converts a full copy, so the source stays as it is, and on failure `converted` stays null.
ErrorResult ConvertRgbDibToSrgb(cmsHTRANSFORM transform, const DIB* dib, DIB** converted,
                                uint32_t* size) {
    *converted = nullptr;
    *size = 0;
    if (transform == nullptr ||
        (dib == nullptr || (dib->biBitCount != 24 && dib->biBitCount != 32)) || dib->biWidth == 0 ||
        dib->biHeight == 0) {
        return ErrorResult(BERR_INVALID_PARAMETER, 0, 0, 0);
    }
    const int64_t width = std::abs(int64_t{dib->biWidth});
    const int64_t height = std::abs(int64_t{dib->biHeight});
    DIB* out = nullptr;
    uint32_t outSize = 0;
    {
        ErrorResult allocated =
            AllocateDib(static_cast<int32_t>(width), static_cast<int32_t>(height),
                        static_cast<int32_t>(dib->biBitCount), out, outSize);
        if (const BErrorCode code = allocated.GetError(); code != BERR_NONE) {
            return ErrorResult(code, 0, 0, 0);
        }
    }
    // AllocateDib was given absolute sizes; the signed ones are put back so that the copied rows
    // keep their top-down or bottom-up meaning.
    out->biHeight = dib->biHeight;
    out->biWidth = dib->biWidth;
    std::memcpy(DibPixels(out), DibPixels(dib),
                static_cast<size_t>(DibStride(static_cast<uint64_t>(width), dib->biBitCount) *
                                    static_cast<uint64_t>(height)));
    // No memory for the band buffer leaves the layer unconverted, like a failed bitmap.
    try {
        ConvertRgbDibInPlace(transform, out);
    } catch (const std::bad_alloc&) {
        FreeDib(out);
        return ErrorResult(BERR_OUT_OF_MEMORY, 0, 0, 0);
    }
    *converted = out;
    *size = outSize;
    return ErrorResult(BERR_NONE, 0, 0, 0);
}
