// Conversion of a page's layer bitmaps from the import's RGB profile to sRGB.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "base/cb_exception.h"
#include "image/dib.h"
#include "image/icc_profile.h"
#include "psd/layer_info.h"

// Module resources of type "ICM_PROFILE".
constexpr uint32_t kSrgbProfileResource = 202;
constexpr uint32_t kCmykProfileResource = 203;

// Copies the "ICM_PROFILE" resource `id` of this module into the holder, replacing what it
// held; false (holder unchanged) when the resource cannot be found, loaded or locked.
bool LoadProfileResource(uint32_t id, PSD_ICCProfile* holder);

// Opens the RGB input, sRGB output and CMYK input profiles. The RGB input is the sRGB output
// handle itself when the holder brings no RGB profile. True when an RGB-side profile and a
// CMYK input were both found; each output is null when it could not be opened.
bool ChooseColourProfiles(uint32_t cmykResourceId, uint32_t srgbResourceId, cmsHPROFILE* rgbInput,
                          cmsHPROFILE* srgbOutput, cmsHPROFILE* cmykInput,
                          const PSD_ICCProfile* holder);

// Converts every 24- and 32-bit colourDib (and the palette of every 1- and 4-bit one) of the
// records to sRGB, in place, when the holder
// holds an RGB profile. Answers 0, or BERR_OUT_OF_MEMORY when the profiles or the CMYK transform
// cannot be made (nothing is converted then).
uint32_t ConvertLayerColours(LayerInfo* layers, uint32_t count, const PSD_ICCProfile* holder,
                             uint32_t cmykResourceId, uint32_t srgbResourceId);

// ConvertLayerColours for the pages of one import: the profiles are opened once for each
// profile the holder brings, and the transforms are built when a page first needs them and
// kept while the holder's profile stays the same.
class ColourConverter {
public:
    ColourConverter(uint32_t cmykResourceId, uint32_t srgbResourceId);
    ~ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;

    uint32_t Convert(LayerInfo* layers, uint32_t count, const PSD_ICCProfile* holder);

private:
    void Reset();
    void OpenProfiles(const PSD_ICCProfile* holder);
    void BuildTransforms();

    uint32_t m_cmykResourceId;
    uint32_t m_srgbResourceId;
    std::vector<uint8_t> m_key;  // the holder's profile the handles were opened for
    bool m_opened = false;
    bool m_transformsBuilt = false;
    bool m_cmykTransformMade = false;
    cmsHPROFILE m_rgbInput = nullptr;
    cmsHPROFILE m_srgbOutput = nullptr;
    cmsHPROFILE m_cmykInput = nullptr;
    cmsHTRANSFORM m_rgbTransform = nullptr;
};

// Converts the B, G, R bytes of a 24- or 32-bit bitmap through the transform in place; the
// fourth byte of 32-bit pixels stays. A 1- or 4-bit bitmap has its palette converted. Other
// bitmaps are left as they are.
void ConvertRgbDibInPlace(cmsHTRANSFORM transform, DIB* dib);

// A new bitmap of the same size and depth (24 or 32) whose B, G, R bytes went through the
// transform; the fourth byte of 32-bit pixels is copied unchanged.
ErrorResult ConvertRgbDibToSrgb(cmsHTRANSFORM transform, const DIB* dib, DIB** converted,
                                uint32_t* size);
