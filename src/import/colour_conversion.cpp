#include "import/colour_conversion.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/dib_utils.h"
#include "import/colour_errors.h"
#include "platform/services.h"

namespace {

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
    if (*rgbInput == nullptr) {
        *rgbInput = *srgbOutput;
    }
    return *rgbInput != nullptr && *cmykInput != nullptr;
}

uint32_t ConvertLayerColours(LayerInfo* layers, uint32_t count, const PSD_ICCProfile* holder,
                             uint32_t cmykResourceId, uint32_t srgbResourceId) {
    cmsHPROFILE rgbInput = nullptr;
    cmsHPROFILE srgbOutput = nullptr;
    cmsHPROFILE cmykInput = nullptr;
    ChooseColourProfiles(cmykResourceId, srgbResourceId, &rgbInput, &srgbOutput, &cmykInput,
                         holder);
    auto closeAll = [&] {
        if (srgbOutput != rgbInput) {
            CloseProfile(srgbOutput);
        }
        CloseProfile(rgbInput);
        CloseProfile(cmykInput);
    };
    if (rgbInput == nullptr || cmykInput == nullptr || srgbOutput == nullptr) {
        closeAll();
        return kOutOfMemory;
    }

    cmsHTRANSFORM cmykTransform = nullptr;
    {
        // Built and never applied: its failure must not end the import.
        QuietColourErrors quiet;
        cmykTransform =
            cmsCreateTransform(cmykInput, TYPE_CMYK_8, rgbInput, TYPE_RGB_8, kPerceptual, 0);
    }
    if (cmykTransform == nullptr) {
        closeAll();
        return kOutOfMemory;
    }
    cmsHTRANSFORM rgbTransform = nullptr;
    if (rgbInput != srgbOutput) {
        rgbTransform =
            cmsCreateTransform(rgbInput, TYPE_BGR_8, srgbOutput, TYPE_BGR_8, kPerceptual, 0);
    }

    if (rgbTransform != nullptr && layers != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            DIB* dib = layers[i].colourDib;
            if (dib == nullptr || (dib->biBitCount != 24 && dib->biBitCount != 32)) {
                continue;
            }
            DIB* converted = nullptr;
            uint32_t size = 0;
            ErrorResult result = ConvertRgbDibToSrgb(rgbTransform, dib, &converted, &size);
            if (result.GetError() == 0 && converted != nullptr) {
                FreeDib(dib);
                layers[i].colourDib = converted;
            }
        }
    }

    if (rgbTransform != nullptr) {
        cmsDeleteTransform(rgbTransform);
    }
    cmsDeleteTransform(cmykTransform);
    closeAll();
    return 0;
}

ErrorResult ConvertRgbDibToSrgb(cmsHTRANSFORM transform, const DIB* dib, DIB** converted,
                                uint32_t* size) {
    *converted = nullptr;
    *size = 0;
    if (transform == nullptr || dib == nullptr ||
        (dib->biBitCount != 24 && dib->biBitCount != 32) || dib->biWidth == 0 ||
        dib->biHeight == 0) {
        return ErrorResult(BERR_INVALID_PARAMETER, 0, 0, 0);
    }
    const uint32_t depth = dib->biBitCount;
    const int64_t width = std::abs(int64_t{dib->biWidth});
    const int64_t height = std::abs(int64_t{dib->biHeight});
    DIB* out = nullptr;
    uint32_t outSize = 0;
    {
        ErrorResult allocated =
            AllocateDib(static_cast<int32_t>(width), static_cast<int32_t>(height),
                        static_cast<int32_t>(depth), out, outSize);
        if (const BErrorCode code = allocated.GetError(); code != BERR_NONE) {
            return ErrorResult(code, 0, 0, 0);
        }
    }
    out->biHeight = dib->biHeight;
    out->biWidth = dib->biWidth;

    const uint64_t stride = DibStride(static_cast<uint64_t>(width), depth);
    const uint32_t pixelBytes = depth / 8;
    const uint8_t* srcRows = DibPixels(dib);
    uint8_t* dstRows = DibPixels(out);
    // One row at a time through a packed B, G, R buffer, so 32-bit pixels keep their fourth
    // byte and the transform sees only colour bytes.
    std::vector<uint8_t> packedIn;
    std::vector<uint8_t> packedOut;
    if (pixelBytes == 4) {
        // No memory for the row buffers leaves the layer unconverted, like a failed bitmap.
        try {
            packedIn.resize(static_cast<size_t>(width) * 3);
            packedOut.resize(static_cast<size_t>(width) * 3);
        } catch (const std::bad_alloc&) {
            FreeDib(out);
            return ErrorResult(BERR_OUT_OF_MEMORY, 0, 0, 0);
        }
    }
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = srcRows + static_cast<uint64_t>(y) * stride;
        uint8_t* dst = dstRows + static_cast<uint64_t>(y) * stride;
        if (pixelBytes == 3) {
            cmsDoTransform(transform, src, dst, static_cast<cmsUInt32Number>(width));
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            std::memcpy(&packedIn[static_cast<size_t>(x) * 3], src + x * 4, 3);
        }
        cmsDoTransform(transform, packedIn.data(), packedOut.data(),
                       static_cast<cmsUInt32Number>(width));
        for (int64_t x = 0; x < width; ++x) {
            std::memcpy(dst + x * 4, &packedOut[static_cast<size_t>(x) * 3], 3);
            dst[x * 4 + 3] = src[x * 4 + 3];
        }
    }
    *converted = out;
    *size = outSize;
    return ErrorResult(BERR_NONE, 0, 0, 0);
}
