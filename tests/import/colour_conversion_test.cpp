/*
 * Checks the conversion of layer bitmaps from an embedded RGB profile to sRGB, using Little CMS
 * both to make test profiles and to compute expected colours. A typical test puts profile bytes in
 * a holder, builds a new set of three layer bitmaps, runs the conversion and compares the pixels
 * with a copy taken beforehand. Other tests call the in-place converter, the profile chooser or
 * the error callback directly. The colour error text is one global buffer, so the fixture installs
 * the handler and clears the text before each test.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/dib_utils.h"
#include "image/icc_profile.h"
#include "import/colour_conversion.h"
#include "import/colour_errors.h"
#include "psd/layer_info.h"
#include "support/colour_profiles.h"

namespace {

// A wide-gamut RGB profile, so that converting to sRGB changes saturated colours.
std::vector<uint8_t> WideRgbProfile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {
        {0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    // One curve serves all three channels. Little CMS copies it into the profile, so it can be
    // freed before the profile is saved.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return rgtest::SaveProfile(profile);
}

std::vector<uint8_t> GreyProfile() {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return rgtest::SaveProfile(profile);
}

// ASSERT_TRUE needs a function that returns void, and its failure leaves only this helper: the
// calling test goes on.
void SetHolder(PSD_ICCProfile& holder, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(holder.SetData(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// A layer array of one 24-bit, one 32-bit and one 8-bit bitmap (3 x 2, so 24-bit rows carry
// padding), with an alpha bitmap.
class Layers {
public:
    // Assertions here are EXPECT ones because the fatal kind returns from the function, which a
    // constructor does not allow.
    Layers() {
        m_layers = AllocateLayerInfoArray(3);
        const int32_t depths[] = {24, 32, 8};
        for (int i = 0; i < 3; ++i) {
            DIB* dib = nullptr;
            uint32_t size = 0;
            ErrorResult made = AllocateDib(3, 2, depths[i], dib, size);
            EXPECT_EQ(made.GetError(), BERR_NONE);
            uint8_t* pixels = DibPixels(dib);
            for (uint32_t b = 0; b < dib->biSizeImage; ++b) {
                // Every fourth byte is 99, which in the 32-bit bitmap is exactly the byte beside
                // each B, G, R triple. The others run from 40 to 239 and differ from byte to byte,
                // so a shifted pixel is noticed.
                pixels[b] = static_cast<uint8_t>(b % 4 == 3 ? 99 : (b * 37) % 200 + 40);
            }
            m_layers[i].colourDib = dib;
        }
        DIB* alpha = nullptr;
        uint32_t size = 0;
        ErrorResult made = AllocateDib(2, 2, 8, alpha, size);
        EXPECT_EQ(made.GetError(), BERR_NONE);
        std::memset(DibPixels(alpha), 0x80, alpha->biSizeImage);
        // Only the first layer has an alpha bitmap; the other two keep none.
        m_layers[0].alphaDib = alpha;
        for (int i = 0; i < 3; ++i) {
            // The copies are taken once the pixels are filled, and Converted compares against them
            // later.
            m_before.push_back(Pixels(i));
        }
    }
    // The array belongs to this object and is released with the count it was allocated with, along
    // with whatever bitmaps the layers then hold.
    ~Layers() { ReleaseLayerInfoArray(m_layers, 3); }
    LayerInfo* Get() { return m_layers; }
    // Looks the bitmap up in the array on each call, so it also sees a bitmap that a conversion
    // has put in place of the old one. The copy includes row padding.
    std::vector<uint8_t> Pixels(int i) const {
        const DIB* dib = m_layers[i].colourDib;
        return {DibPixels(dib), DibPixels(dib) + dib->biSizeImage};
    }
    const std::vector<uint8_t>& Before(int i) const { return m_before[i]; }
    bool Converted(int i) const { return Pixels(i) != m_before[i]; }

private:
    LayerInfo* m_layers = nullptr;
    std::vector<std::vector<uint8_t>> m_before;
};

// What the transform makes of one B, G, R pixel on its own.
std::vector<uint8_t> ConvertPixel(cmsHTRANSFORM transform, const uint8_t* bgr) {
    std::vector<uint8_t> out(3);
    cmsDoTransform(transform, bgr, out.data(), 1);
    return out;
}

cmsHTRANSFORM WideToSrgbTransform() {
    const std::vector<uint8_t> wide = WideRgbProfile();
    cmsHPROFILE input =
        cmsOpenProfileFromMem(wide.data(), static_cast<cmsUInt32Number>(wide.size()));
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    // Both sides are B, G, R bytes, the order in which a DIB stores its colours.
    cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_BGR_8, output, TYPE_BGR_8, 0, 0);
    // A finished transform no longer needs its profiles, so both are closed here. The caller has
    // to delete the transform.
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return transform;
}

class ColourConversion : public ::testing::Test {
protected:
    void SetUp() override {
        InstallColourErrorHandler();
        // Without this, a text left by an earlier test would break the checks for an empty one.
        g_ColourErrorText[0] = '\0';
    }
};

// Only an embedded RGB profile leads to a conversion. A missing, CMYK or grey profile leaves the
// pixels as they are, and the call still returns 0 with no error text.
TEST_F(ColourConversion, HolderDecidesWhatIsConverted) {
    PSD_ICCProfile cmyk;
    ASSERT_TRUE(LoadProfileResource(kCmykProfileResource, &cmyk));
    const std::vector<uint8_t> cmykBytes(cmyk.GetData(), cmyk.GetData() + cmyk.GetSize());
    struct Case {
        const char* name;
        std::vector<uint8_t> profile;
        bool converts;
    };
    const Case cases[] = {
        {"no profile", {}, false},
        {"embedded RGB profile", WideRgbProfile(), true},
        {"embedded CMYK profile", cmykBytes, false},
        {"grey profile", GreyProfile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PSD_ICCProfile holder;
        // The first case leaves the holder without data, as for a document that embeds no profile.
        if (!c.profile.empty()) {
            SetHolder(holder, c.profile);
        }
        Layers layers;
        // Taken before the call, to show afterwards that the layer still has the very same alpha
        // bitmap.
        DIB* alpha = layers.Get()[0].alphaDib;
        EXPECT_EQ(ConvertLayerColours(layers.Get(), 3, &holder, kCmykProfileResource,
                                      kSrgbProfileResource),
                  0u);
        EXPECT_EQ(layers.Converted(0), c.converts);
        EXPECT_EQ(layers.Converted(1), c.converts);
        EXPECT_FALSE(layers.Converted(2));  // 8-bit grey never goes through the transform
        EXPECT_EQ(layers.Get()[0].alphaDib, alpha);
        EXPECT_STREQ(g_ColourErrorText, "");
    }
}

TEST_F(ColourConversion, ConvertedBitmapKeepsShapeAndFourthByte) {
    PSD_ICCProfile holder;
    SetHolder(holder, WideRgbProfile());
    Layers layers;
    ASSERT_EQ(
        ConvertLayerColours(layers.Get(), 3, &holder, kCmykProfileResource, kSrgbProfileResource),
        0u);
    for (int i : {0, 1}) {
        const DIB* dib = layers.Get()[i].colourDib;
        EXPECT_EQ(dib->biWidth, 3);
        EXPECT_EQ(dib->biHeight, 2);
        EXPECT_EQ(dib->biBitCount, i == 0 ? 24 : 32);
    }
    const DIB* dib32 = layers.Get()[1].colourDib;
    // Three 4-byte pixels fill a 12-byte row without padding, so one step of 4 reaches the fourth
    // byte of every pixel in both rows.
    for (uint32_t b = 3; b < dib32->biSizeImage; b += 4) {
        EXPECT_EQ(DibPixels(dib32)[b], 99);
    }
}

TEST_F(ColourConversion, InPlaceConversionMatchesPixelByPixelAndKeepsPaddingAndFourthByte) {
    cmsHTRANSFORM transform = WideToSrgbTransform();
    ASSERT_NE(transform, nullptr);
    Layers layers;
    for (int i : {0, 1}) {
        SCOPED_TRACE(i == 0 ? "24-bit" : "32-bit");
        DIB* dib = layers.Get()[i].colourDib;
        ConvertRgbDibInPlace(transform, dib);
        const uint32_t pixelBytes = dib->biBitCount / 8;
        // Three 24-bit pixels take 9 bytes, padded to a stride of 12. The last pixel of the second
        // row therefore starts at 12 + 2 * 3 = 18.
        const uint64_t stride = DibStride(3, dib->biBitCount);
        const std::vector<uint8_t>& before = layers.Before(i);
        // Starts as the old pixels and has only its colour bytes replaced, so the final comparison
        // also proves that padding and fourth bytes are unchanged.
        std::vector<uint8_t> expected = before;
        for (uint64_t y = 0; y < 2; ++y) {
            for (uint64_t x = 0; x < 3; ++x) {
                const uint64_t at = y * stride + x * pixelBytes;
                const std::vector<uint8_t> bgr = ConvertPixel(transform, &before[at]);
                std::copy(bgr.begin(), bgr.end(), expected.begin() + static_cast<ptrdiff_t>(at));
            }
        }
        EXPECT_EQ(layers.Pixels(i), expected);
    }
    cmsDeleteTransform(transform);
}

TEST_F(ColourConversion, PaletteBitmapsHaveTheirPaletteConvertedAndPixelsKept) {
    cmsHTRANSFORM transform = WideToSrgbTransform();
    ASSERT_NE(transform, nullptr);
    for (int32_t depth : {1, 4}) {
        SCOPED_TRACE(depth);
        DIB* dib = nullptr;
        uint32_t size = 0;
        ErrorResult made = CreateDibWithPalette(5, 2, depth, false, nullptr, 0, dib, size);
        ASSERT_EQ(made.GetError(), BERR_NONE);
        for (uint32_t i = 0; i < dib->biClrUsed; ++i) {
            // A 4-bit palette has at most 16 entries. At i = 15 the colours are 235, 65 and 175,
            // so none wraps around in its byte.
            DibPalette(dib)[i] =
                RGBQUAD{static_cast<uint8_t>(i * 13 + 40), static_cast<uint8_t>(200 - i * 9),
                        static_cast<uint8_t>(i * 5 + 100), 7};
        }
        std::memset(DibPixels(dib), 0x5A, dib->biSizeImage);
        // The palette is overwritten in place, so the old entries are needed to work out the
        // expected ones.
        std::vector<RGBQUAD> before(DibPalette(dib), DibPalette(dib) + dib->biClrUsed);
        ConvertRgbDibInPlace(transform, dib);
        for (uint32_t i = 0; i < dib->biClrUsed; ++i) {
            const RGBQUAD entry = DibPalette(dib)[i];
            // An entry stores blue, green and red next to each other, so the address of its blue
            // byte serves as a B, G, R pixel.
            EXPECT_EQ(std::vector<uint8_t>({entry.rgbBlue, entry.rgbGreen, entry.rgbRed}),
                      ConvertPixel(transform, &before[i].rgbBlue));
            EXPECT_EQ(entry.rgbReserved, 7);
        }
        // In these depths the pixels are palette indices, and converting them as colours would
        // scramble the picture.
        EXPECT_EQ(DibPixels(dib)[0], 0x5A);
        FreeDib(dib);
    }
    cmsDeleteTransform(transform);
}

TEST_F(ColourConversion, ConverterKeepsTransformsAcrossPagesAndFollowsAProfileChange) {
    const std::vector<uint8_t> wide = WideRgbProfile();
    PSD_ICCProfile srgb;
    ASSERT_TRUE(LoadProfileResource(kSrgbProfileResource, &srgb));
    const std::vector<uint8_t> srgbBytes(srgb.GetData(), srgb.GetData() + srgb.GetSize());
    // Page by page with one converter, against a fresh conversion for each page.
    const std::vector<const std::vector<uint8_t>*> pages = {&wide, &wide, nullptr, &srgbBytes,
                                                            &wide};
    // One converter lives through all pages, so a transform kept from an earlier page must not be
    // used for a page with another profile.
    ColourConverter converter(kCmykProfileResource, kSrgbProfileResource);
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        // Each page gets a new holder, so even equal profiles reach the converter in separate
        // objects.
        PSD_ICCProfile holder;
        if (pages[p] != nullptr) {
            SetHolder(holder, *pages[p]);
        }
        Layers kept;
        Layers fresh;
        EXPECT_EQ(converter.Convert(kept.Get(), 3, &holder), 0u);
        EXPECT_EQ(ConvertLayerColours(fresh.Get(), 3, &holder, kCmykProfileResource,
                                      kSrgbProfileResource),
                  0u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(kept.Pixels(i), fresh.Pixels(i));
        }
        // The sRGB page is left out because going from sRGB to sRGB may or may not alter bytes by
        // rounding. For the others, only the wide profile should change the pixels.
        if (pages[p] != &srgbBytes) {
            EXPECT_EQ(kept.Converted(0), pages[p] == &wide);
        }
    }
}

TEST_F(ColourConversion, MissingProfilesAnswerOutOfMemoryAndConvertNothing) {
    PSD_ICCProfile holder;
    SetHolder(holder, WideRgbProfile());
    for (uint32_t cmykId : {9999u, kCmykProfileResource}) {
        // One id is wrong at a time: first the CMYK one with a good sRGB id, then the reverse.
        const uint32_t srgbId = cmykId == 9999u ? kSrgbProfileResource : 9998u;
        Layers layers;
        EXPECT_EQ(ConvertLayerColours(layers.Get(), 3, &holder, cmykId, srgbId), 102u);
        EXPECT_FALSE(layers.Converted(0));
        EXPECT_FALSE(layers.Converted(1));
    }
}

TEST_F(ColourConversion, CmykTransformFailureDoesNotAbort) {
    // An RGB profile in the CMYK slot: Little CMS refuses the CMYK transform and logs an error.
    PSD_ICCProfile holder;
    SetHolder(holder, WideRgbProfile());
    Layers layers;
    EXPECT_EQ(
        ConvertLayerColours(layers.Get(), 3, &holder, kSrgbProfileResource, kSrgbProfileResource),
        102u);
    // The first layer needs only the RGB side, yet it stays unconverted: one failed transform
    // stops the whole call.
    EXPECT_FALSE(layers.Converted(0));
    // The logged error must not count as an aborting one, or the text would be filled.
    EXPECT_STREQ(g_ColourErrorText, "");
}

TEST_F(ColourConversion, DamagedEmbeddedProfileLeavesAnErrorText) {
    PSD_ICCProfile holder;
    // Long enough to hold a 128-byte ICC header, but without the acsp signature that marks a
    // profile, so Little CMS rejects it.
    std::vector<uint8_t> junk(200, 0x5A);
    SetHolder(holder, junk);
    Layers layers;
    // The return value is not checked; this test is only about the error text.
    ConvertLayerColours(layers.Get(), 3, &holder, kCmykProfileResource, kSrgbProfileResource);
    EXPECT_STRNE(g_ColourErrorText, "");
}

TEST_F(ColourConversion, CallbackKeepsOnlyAbortingErrors) {
    std::strcpy(g_ColourErrorText, "before");
    // The callback returns 1 for warnings and aborting errors alike; only the latter replace the
    // text.
    EXPECT_EQ(OnColourEngineError(kColourEngineWarning, "a warning"), 1);
    EXPECT_STREQ(g_ColourErrorText, "before");
    EXPECT_EQ(OnColourEngineError(kColourEngineAbort, "stopped"), 1);
    EXPECT_STREQ(g_ColourErrorText, "stopped");
    const std::string longText(5000, 'x');
    EXPECT_EQ(OnColourEngineError(kColourEngineAbort, longText.c_str()), 1);
    // A message that is too long is cut, with the last byte of the buffer kept for the terminator.
    EXPECT_EQ(std::strlen(g_ColourErrorText), kColourErrorTextSize - 1);
}

TEST_F(ColourConversion, ProfileResources) {
    PSD_ICCProfile srgb;
    ASSERT_TRUE(LoadProfileResource(kSrgbProfileResource, &srgb));
    cmsHPROFILE profile = cmsOpenProfileFromMem(srgb.GetData(), srgb.GetSize());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
    cmsCloseProfile(profile);

    PSD_ICCProfile holder;
    const uint8_t kept[] = {1, 2};
    ASSERT_TRUE(holder.SetData(kept, 2));
    // An unknown resource id must leave the holder's earlier data alone, which the size of 2
    // confirms.
    EXPECT_FALSE(LoadProfileResource(4242, &holder));
    EXPECT_EQ(holder.GetSize(), 2u);
}

TEST_F(ColourConversion, ChooseProfilesSharesTheSrgbHandleWithoutRgbInput) {
    cmsHPROFILE rgb = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHPROFILE cmyk = nullptr;
    PSD_ICCProfile empty;
    EXPECT_TRUE(ChooseColourProfiles(kCmykProfileResource, kSrgbProfileResource, &rgb, &srgb, &cmyk,
                                     &empty));
    // Without an RGB input both pointers hold the same handle. It is therefore closed only once
    // below, as a second close would hit a freed profile.
    EXPECT_EQ(rgb, srgb);
    ASSERT_NE(cmyk, nullptr);
    EXPECT_EQ(cmsGetColorSpace(cmyk), cmsSigCmykData);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
}

TEST_F(ColourConversion, ConvertRefusesOtherDepths) {
    DIB* grey = nullptr;
    uint32_t size = 0;
    {
        ErrorResult made = AllocateDib(1, 1, 8, grey, size);
        ASSERT_EQ(made.GetError(), BERR_NONE);
    }
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    // The transform itself is valid, so the 8-bit depth is the only reason for the refusal.
    cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_BGR_8, p, TYPE_BGR_8, 0, 0);
    DIB* out = nullptr;
    ErrorResult result = ConvertRgbDibToSrgb(t, grey, &out, &size);
    EXPECT_EQ(result.GetError(), BERR_INVALID_PARAMETER);
    // No bitmap is handed out on refusal, so only the grey source has to be freed.
    EXPECT_EQ(out, nullptr);
    cmsDeleteTransform(t);
    cmsCloseProfile(p);
    FreeDib(grey);
}

}  // namespace
