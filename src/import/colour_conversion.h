// Conversion of a page's layer bitmaps from the import's RGB profile to sRGB.
#pragma once

#include <lcms2.h>

#include <cstdint>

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

// Converts every 24- and 32-bit colourDib of the records to sRGB when the holder holds an
// RGB profile. Answers 0, or 102 when the profiles or the CMYK transform cannot be made
// (nothing is converted then).
uint32_t ConvertLayerColours(LayerInfo* layers, uint32_t count, const PSD_ICCProfile* holder,
                             uint32_t cmykResourceId, uint32_t srgbResourceId);

// A new bitmap of the same size and depth (24 or 32) whose B, G, R bytes went through the
// transform; the fourth byte of 32-bit pixels is copied unchanged.
ErrorResult ConvertRgbDibToSrgb(cmsHTRANSFORM transform, const DIB* dib, DIB** converted,
                                uint32_t* size);
