// The embedded profile's colour-space signature decides its use, whatever number it holds.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <vector>

#include "image/icc_profile.h"
#include "import/colour_conversion.h"
#include "import/colour_errors.h"
#include "support/colour_profiles.h"

namespace {

// Only the signature in the header changes; the rest stays a real sRGB profile, so a different
// outcome can come only from that field.
std::vector<uint8_t> RgbProfileWithSpace(uint32_t space) {
    std::vector<uint8_t> bytes = rgtest::SrgbProfileBytes();
    // The field covers bytes 16 to 19, so shorter data is returned unchanged.
    if (bytes.size() < 20) {
        return bytes;
    }
    // The header's colour space, big-endian at offset 16.
    const uint8_t stored[4] = {static_cast<uint8_t>(space >> 24), static_cast<uint8_t>(space >> 16),
                               static_cast<uint8_t>(space >> 8), static_cast<uint8_t>(space)};
    std::memcpy(bytes.data() + 16, stored, 4);
    return bytes;
}

// Choosing profiles succeeds in all four cases. A signature other than RGB only means that the
// input falls back to the sRGB handle.
TEST(ColourSignature, OnlyAnRgbProfileIsTheInput) {
    // There is no fixture here, so the test installs the handler itself.
    InstallColourErrorHandler();
    struct Case {
        const char* name;
        uint32_t space;
        bool ownInput;
    };
    const Case cases[] = {
        {"RGB", cmsSigRgbData, true},
        {"grey", cmsSigGrayData, false},
        {"no enumerator's value", 0xB9AC5A59u, false},
        {"zero", 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = RgbProfileWithSpace(c.space);
        PSD_ICCProfile holder;
        ASSERT_TRUE(holder.SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
        cmsHPROFILE rgb = nullptr;
        cmsHPROFILE srgb = nullptr;
        cmsHPROFILE cmyk = nullptr;
        EXPECT_TRUE(ChooseColourProfiles(kCmykProfileResource, kSrgbProfileResource, &rgb, &srgb,
                                         &cmyk, &holder))
            << c.name;
        ASSERT_NE(srgb, nullptr) << c.name;
        // Comparing handles is enough: a separate one means that the embedded profile was taken as
        // input.
        EXPECT_EQ(rgb != srgb, c.ownInput) << c.name;
        // A shared handle must be closed just once.
        if (rgb != srgb) {
            cmsCloseProfile(rgb);
        }
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
    }
}

}  // namespace
