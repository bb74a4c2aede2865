/*
 * Checks the profile holder's copying of bytes and the two ICC profiles built into the module as
 * resources 202 and 203. ProfileResource fetches a resource as a byte vector, and Little CMS then
 * opens those bytes, so a test sees what a real colour engine makes of them. One resource test
 * reads header fields and names, the other runs pixels through transforms in which both profiles
 * take part.
 */
#include "image/icc_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/services.h"

namespace {

TEST(PSD_ICCProfile, SetDataCopiesAndReplaces) {
    PSD_ICCProfile holder;
    EXPECT_FALSE(holder.HasData());
    std::vector<uint8_t> first = {1, 2, 3};
    ASSERT_TRUE(holder.SetData(first.data(), 3));
    first[0] = 9;  // the holder keeps its own copy
    ASSERT_EQ(holder.GetSize(), 3u);
    EXPECT_EQ(holder.GetData()[0], 1);

    const uint8_t second[] = {7, 8};
    ASSERT_TRUE(holder.SetData(second, 2));
    EXPECT_EQ(holder.GetSize(), 2u);
    EXPECT_EQ(std::memcmp(holder.GetData(), second, 2), 0);

    // A null pointer with size 0 is a valid call that empties the holder: it returns true, and
    // GetData answers null afterwards.
    EXPECT_TRUE(holder.SetData(nullptr, 0));
    EXPECT_FALSE(holder.HasData());
    EXPECT_EQ(holder.GetData(), nullptr);
}

// Returns an empty vector when the resource is missing or cannot be locked, so callers must check
// the size or the opened handle. Resource memory belongs to the module and is not freed here; the
// vector is a copy.
std::vector<uint8_t> ProfileResource(uint32_t id) {
    HINSTANCE module = GetModuleInstance();
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), "ICM_PROFILE");
    if (resource == nullptr) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
    if (bytes == nullptr) {
        return {};
    }
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, resource));
}

std::string Description(cmsHPROFILE profile) {
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

TEST(IccProfileResources, OpenWithTheirColourSpacesAndNames) {
    struct Case {
        uint32_t id;
        cmsColorSpaceSignature space;
        const char* description;
    };
    const Case cases[] = {
        {202, cmsSigRgbData, "sRGB IEC61966-2.1"},
        {203, cmsSigCmykData, "RasterGate generic CMYK (simple ink model)"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ProfileResource(c.id);
        // An ICC header alone takes 128 bytes, so this also stops on the empty vector of a missing
        // resource before Little CMS sees it.
        ASSERT_GT(bytes.size(), 128u) << c.id;
        cmsHPROFILE profile =
            cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        ASSERT_NE(profile, nullptr) << c.id;
        EXPECT_EQ(cmsGetColorSpace(profile), c.space) << c.id;
        EXPECT_EQ(Description(profile), c.description) << c.id;
        // A fixed creation date keeps rebuilt profiles, and the documents carrying them, equal.
        struct tm created = {};
        ASSERT_TRUE(cmsGetHeaderCreationDateTime(profile, &created)) << c.id;
        // tm_year counts from 1900 and tm_mon from 0, so the three checks together mean 1 January
        // 2025.
        EXPECT_EQ(created.tm_year + 1900, 2025) << c.id;
        EXPECT_EQ(created.tm_mon, 0) << c.id;
        EXPECT_EQ(created.tm_mday, 1) << c.id;
        cmsCloseProfile(profile);
    }
}

TEST(IccProfileResources, CmykToSrgbTransformWorksPerceptually) {
    const std::vector<uint8_t> srgbBytes = ProfileResource(202);
    const std::vector<uint8_t> cmykBytes = ProfileResource(203);
    cmsHPROFILE srgb =
        cmsOpenProfileFromMem(srgbBytes.data(), static_cast<cmsUInt32Number>(srgbBytes.size()));
    cmsHPROFILE cmyk =
        cmsOpenProfileFromMem(cmykBytes.data(), static_cast<cmsUInt32Number>(cmykBytes.size()));
    ASSERT_NE(srgb, nullptr);
    ASSERT_NE(cmyk, nullptr);
    // The last two arguments are the rendering intent, where 0 is perceptual, and the flags.
    cmsHTRANSFORM toRgb = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, 0, 0);
    cmsHTRANSFORM toCmyk = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, 0, 0);
    ASSERT_NE(toRgb, nullptr);
    ASSERT_NE(toCmyk, nullptr);
    // Paper stays light and full black ink stays dark; exact values are the engine's.
    const uint8_t inks[8] = {0, 0, 0, 0, 0, 0, 0, 255};
    uint8_t rgb[6] = {};
    cmsDoTransform(toRgb, inks, rgb, 2);
    // The three channels are summed, so the limits are averages: above 200 for bare paper, below
    // 60 for black ink.
    EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 3 * 200);
    EXPECT_LT(rgb[3] + rgb[4] + rgb[5], 3 * 60);
    cmsDeleteTransform(toCmyk);
    cmsDeleteTransform(toRgb);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}

}  // namespace
