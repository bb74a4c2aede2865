// Imports through librastergate.so exactly as the host runs them: the module's exports, the
// class factory, IQPFilter, ProbeFile and DoImport onto a memory stream; the document is read
// back with the host's reader and failures through the thread's COM error object.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/win32.h"
#include "shell/iqpfilter.h"
#include "support/colour_profiles.h"
#include "support/import_result.h"
#include "support/memory_stream.h"
#include "support/tiff_builder.h"

namespace {

using Tags = std::vector<uint32_t>;
using rgtest::GreyRampPage;
using rgtest::TempFile;
using rgtest::TiffPage;
using rgtest::WriteTiff;

// The path contains slashes, so dlopen opens exactly this build's module and doesn't search the
// library path.
const std::string kModulePath = std::string(RG_BINARY_DIR) + "/bin/librastergate.so";

// What one Import call brings back. The starting values of result and rating stand for "not
// written": a rating that ProbeFile leaves alone stays -1 and fails a test that expects 10.
struct Imported {
    HRESULT result = E_UNEXPECTED;
    INT rating = -1;
    std::string description;  // of the error object, "" when none was set
    std::string source;
    QndDocument doc;

    // A document without the tag makes at(0) throw, which gtest reports as a failure of that test,
    // instead of reading past an empty list.
    const QndRecord& First(uint32_t tag) const { return *doc.WithTag(tag).at(0); }
};

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Every test loads the module, makes its own filter and unloads again. The registry sandbox is a
// member, so it exists before SetUp loads the module and goes away after TearDown has closed it.
class ImportEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the module's undefined symbols here, so a missing one fails with
        // dlerror's text and not in the middle of an import.
        handle_ = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
        register_ =
            reinterpret_cast<DllRegisterServerFunction>(dlsym(handle_, "DllRegisterServer"));
        // An ASSERT that fails in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks both members for null.
        ASSERT_TRUE(getClassObject != nullptr && register_ != nullptr);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(
            getClassObject(CLSID_Filter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
        IUnknown* object = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  S_OK);
        factory->Release();
        // QueryInterface adds a reference of its own, so after the object's first reference is
        // released, filter_ holds the one that TearDown gives back.
        ASSERT_EQ(object->QueryInterface(IID_IQPFilter, reinterpret_cast<void**>(&filter_)), S_OK);
        object->Release();
        // The error object belongs to the thread, not to the module or the fixture. One left by an
        // earlier test would otherwise be taken for this test's error.
        ClearErrorObject();
    }
    void TearDown() override {
        // The filter's code lives in the module, so Release has to run before dlclose unmaps it.
        if (filter_ != nullptr) {
            filter_->Release();
        }
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }

    static void ClearErrorObject() {
        IErrorInfo* info = nullptr;
        // GetErrorInfo hands over the reference and empties the thread's slot in the same call. It
        // returns S_FALSE when there was nothing to take.
        if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
            info->Release();
        }
    }

    // Probes, imports and reads back one file. The checks are EXPECTs because gtest's ASSERTs
    // can't be used in a function that returns a value; the document is read back even when
    // DoImport fails, so tests can look at what was written up to then.
    Imported Import(const std::u16string& path) {
        Imported out;
        MemoryStream stream;
        EXPECT_EQ(filter_->ProbeFile(path.c_str(), &out.rating), S_OK);
        out.result = filter_->DoImport(path.c_str(), &stream, 0);
        // The stream is a local object, so a reference still held by the module would dangle once
        // this function returns.
        EXPECT_EQ(stream.RefCount(), 1) << "the module kept or over-released the stream";
        const rgtest::ErrorObjectText error = rgtest::TakeErrorObject();
        out.description = error.description;
        out.source = error.source;
        out.doc = rgtest::ReadBackQnd(stream.Bytes());
        return out;
    }
    Imported Import(const std::vector<TiffPage>& pages, bool bigEndian = false) {
        // The file object has to outlive the import; it is destroyed after the return value has
        // been made.
        TempFile file(WriteTiff(pages, bigEndian));
        return Import(file.Path16());
    }

    // The one bitmap of the document imported from `tiff`; an empty image (and a failure)
    // when the import fails or writes another number of bitmaps.
    QndImage ImportOneBitmap(const std::vector<uint8_t>& tiff) {
        TempFile file(tiff);
        const Imported imported = Import(file.Path16());
        EXPECT_EQ(imported.result, S_OK) << imported.description;
        const auto bitmaps = imported.doc.WithTag(68);
        // The size is tested first, so bitmaps[0] isn't touched when the list is empty.
        if (bitmaps.size() != 1 || !bitmaps[0]->image.has_value()) {
            ADD_FAILURE() << bitmaps.size() << " bitmaps";
            return QndImage{};
        }
        return *bitmaps[0]->image;
    }

    void SetLayersAsObjects(DWORD value) {
        HKEY key = nullptr;
        // RegCreateKeyExW opens the key if it exists, so a test may call this repeatedly to change
        // the value. A failed ASSERT here leaves this helper but not the calling test.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quenda\\RasterGate", 0, nullptr, 0,
                                  KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"LayersAsObjects", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    RegistrySandbox registry_;  // a registry file that the module reads too
    void* handle_ = nullptr;
    // Held for the tests that need the module registered; SetUp doesn't call it. The pointer is
    // good until dlclose.
    DllRegisterServerFunction register_ = nullptr;
    IQPFilter* filter_ = nullptr;
};

TEST_F(ImportEndToEnd, GreyPageBecomesOneBitmapObject) {
    const Imported imported = Import({GreyRampPage(5, 3)});
    SCOPED_TRACE(imported.doc.Dump());
    EXPECT_EQ(imported.rating, 10);
    ASSERT_EQ(imported.result, S_OK) << imported.description;
    EXPECT_TRUE(imported.doc.complete);
    // The exact list pins the order as well as the presence of the records. Records 1 and 0
    // balance: five of each here, two of each in the skeleton document.
    EXPECT_EQ(imported.doc.Tags(), (Tags{2,    40,  1, 80,  87,  41,  1,   42, 1, 45, 43, 1, 48, 68,
                                         4115, 198, 1, 189, 152, 190, 193, 0,  0, 0,  0,  0, 3}));
    EXPECT_EQ(imported.First(2).payload.size(), 31u);
    const QndRecord& bitmap = imported.First(68);
    ASSERT_TRUE(bitmap.image.has_value());
    ASSERT_EQ(bitmap.image->width, 5u);
    ASSERT_EQ(bitmap.image->height, 3u);
    // Rows top first, as the TIFF stores them.
    const uint8_t level = static_cast<uint8_t>((1 * 5 + 2) * 37);
    // Pixel (2, 1) is number 1 * 5 + 2 = 7 of the ramp, and 7 * 37 = 259 wraps to level 3 in a
    // byte. The page has no alpha, and the bitmap says 255.
    EXPECT_EQ(bitmap.image->Pixel(2, 1), (std::vector<uint8_t>{level, level, level, 255}));
}

TEST_F(ImportEndToEnd, SettingOffMakesThePageItsOwnLayer) {
    // The filter already exists at this point, and the test switches the value again between two
    // imports through it, so the module must read the setting anew for an import and not keep it
    // from creation.
    SetLayersAsObjects(0);
    const Imported imported = Import({GreyRampPage(2, 2)});
    ASSERT_EQ(imported.result, S_OK) << imported.description;
    EXPECT_EQ(imported.First(48).Text("name"), u"TIFF Image 1");
    EXPECT_EQ(imported.First(48).Int("flags"), 13);
    EXPECT_TRUE(imported.doc.WithTag(189).empty());
    SetLayersAsObjects(1);
    // The temporary Imported lives to the end of the full expression, long enough to read the
    // record that First refers to.
    EXPECT_EQ(Import({GreyRampPage(2, 2)}).First(48).Text("name"), u"Layer 1");
}

TEST_F(ImportEndToEnd, UnopenableFileGivesTheSkeletonDocument) {
    // A valid little-endian header whose first directory offset is 0x7FFFFFFF, far beyond the
    // eight bytes of the file. Probing by the header succeeds, while no page can be read.
    TempFile notTiff(std::vector<uint8_t>{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    const Imported imported = Import(notTiff.Path16());
    EXPECT_EQ(imported.rating, 10);  // it starts like a TIFF
    EXPECT_EQ(imported.result, S_OK);
    EXPECT_EQ(imported.description, "");
    // Neither a page nor a bitmap record is present, yet the closing record 3 is: for the host
    // this is a finished, empty document and not a failed import.
    EXPECT_EQ(imported.doc.Tags(), (Tags{2, 40, 1, 80, 87, 41, 1, 0, 0, 3}));
    EXPECT_EQ(imported.First(80).Int("width"), 0);
    EXPECT_EQ(imported.First(80).Int("height"), 0);
}

TEST_F(ImportEndToEnd, FailingSecondPageIsReportedThroughTheErrorObject) {
    ASSERT_EQ(register_(), S_OK);  // the error object's source is the registered ProgID
    TiffPage cmyk = GreyRampPage(2, 2);
    // Photometric 5 is separated colour and ink set 1 is CMYK; 2 × 2 pixels of four one-byte
    // samples take the 16 bytes assigned below.
    cmyk.photometric = 5;
    cmyk.samplesPerPixel = 4;
    cmyk.inkSet = 1;
    cmyk.pixels.assign(16, 0);
    // The bad page stands between two good ones, so the test shows both that the first page stays
    // in the stream and that the import stops before the third.
    const Imported imported = Import({GreyRampPage(2, 2), cmyk, GreyRampPage(2, 2)});
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    EXPECT_EQ(imported.description,
              "Import of images in CMYK colour space is not supported in this version of "
              "application.");
    EXPECT_EQ(imported.source, "RasterGateSummit.Filter.11");
    EXPECT_FALSE(imported.doc.complete);
    // The first page opens with record 42 and later ones with 4131, as the three-page test below
    // shows. One 42, no 4131 and no closing 3 mean the writing ended after page one.
    EXPECT_EQ(imported.doc.WithTag(42).size(), 1u);
    EXPECT_TRUE(imported.doc.WithTag(4131).empty());
    EXPECT_TRUE(imported.doc.WithTag(3).empty());
}

TEST_F(ImportEndToEnd, PagesAndTheirSizes) {
    TiffPage wide = GreyRampPage(3000, 2);
    wide.xResolution = 300;
    wide.yResolution = 300;
    // A fax page, 204 × 98 dpi: its bitmap covers the page in both directions.
    TiffPage fax = GreyRampPage(204, 98);
    fax.xResolution = 204;
    fax.yResolution = 98;
    const Imported imported = Import({wide, fax, GreyRampPage(96, 96)}, true);
    ASSERT_EQ(imported.result, S_OK) << imported.description;
    // Sizes come out at 72000 units to the inch: 3000 pixels at 300 dpi are 10 inches, 720000, and
    // 2 pixels are 2 / 300 inch, 480. The second page is 72000 high, so record 80 takes the first
    // page's size and not the largest.
    EXPECT_EQ(imported.First(80).Int("width"), 720000);
    EXPECT_EQ(imported.First(80).Int("height"), 480);
    EXPECT_EQ(imported.doc.WithTag(42).size(), 1u);
    EXPECT_EQ(imported.doc.WithTag(4131).size(), 2u);
    const auto sizes = imported.doc.WithTag(45);
    const auto objects = imported.doc.WithTag(198);
    ASSERT_EQ(sizes.size(), 3u);
    ASSERT_EQ(objects.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The object's corners must match its own page's size, with y growing upwards from 0 at
        // the bottom edge.
        EXPECT_EQ(objects[i]->Int("topRightX"), sizes[i]->Int("width"));
        EXPECT_EQ(objects[i]->Int("topLeftY"), sizes[i]->Int("height"));
        EXPECT_EQ(objects[i]->Int("bottomLeftY"), 0);
    }
    EXPECT_EQ(sizes[1]->Int("width"), 72000);
    EXPECT_EQ(sizes[1]->Int("height"), 72000);
    // Every flat page is named the same.
    for (const QndRecord* bitmap : imported.doc.WithTag(68)) {
        EXPECT_EQ(bitmap->Text("name"), u"TIFF Image 1");
    }
}

// The PNG of a grey page against libtiff's RGBA decode of the same file, alpha included.
void ExpectPixelsAsLibtiffDecodes(const QndImage& image, const std::vector<uint8_t>& tiff) {
    const std::vector<uint32_t> raster = rgtest::DecodeRgbaTopFirst(tiff);
    // Stops before the loop can index past a raster of another size. The cast makes the product
    // size_t, so it can't wrap in 32 bits.
    ASSERT_EQ(raster.size(), size_t{image.width} * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = raster[size_t{y} * image.width + x];
            // A direct comparison suits grey pages, whose alpha is written as it is. Colour with
            // alpha needs the premultiplied comparison of its own test, since there the stored
            // alpha is inverted.
            EXPECT_EQ(image.Pixel(x, y),
                      (std::vector<uint8_t>{
                          static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                          static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p))}))
                << "pixel " << x << "," << y;
        }
    }
}

TEST_F(ImportEndToEnd, GreyWithAlphaPageIsWritten) {
    // Stored 0 is black on a black-is-zero page and white on a white-is-zero one.
    for (const uint16_t photometric : {1, 0}) {
        SCOPED_TRACE(photometric);
        TiffPage page = GreyRampPage(3, 1);
        page.photometric = photometric;
        page.samplesPerPixel = 2;
        page.extraSamples = {2};  // unassociated alpha
        // Pairs of grey and alpha, so the pixel checked below has grey 0 and alpha 40.
        page.pixels = {10, 200, 0, 40, 255, 255};
        const std::vector<uint8_t> tiff = WriteTiff({page});
        const QndImage image = ImportOneBitmap(tiff);
        const uint8_t black = photometric == 1 ? 0 : 255;
        // On the white-is-zero page the level must be 255 and not 40, so the grey isn't scaled by
        // its alpha.
        EXPECT_EQ(image.Pixel(1, 0), (std::vector<uint8_t>{black, black, black, 40}));
        ExpectPixelsAsLibtiffDecodes(image, tiff);
    }
}

TEST_F(ImportEndToEnd, BilevelAndFourBitGreyPagesArePalettePngsOfLibtiffsColours) {
    struct Case {
        const char* name;
        uint16_t photometric;
        uint16_t bits;
        uint16_t compression;
    };
    const Case cases[] = {
        {"G4 fax, white is zero", 0, 1, COMPRESSION_CCITTFAX4},
        {"bilevel, black is zero", 1, 1, COMPRESSION_NONE},
        {"4-bit grey", 1, 4, COMPRESSION_LZW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage page = GreyRampPage(19, 5);
        page.photometric = c.photometric;
        page.bitsPerSample = c.bits;
        page.compression = c.compression;
        // Five rows in strips of two leave a last strip of a single row, which covers the short
        // final strip.
        page.rowsPerStrip = 2;
        page.pixels.clear();
        // Rows are padded to whole bytes: 19 pixels take (19 + 7) / 8 = 3 bytes at one bit and (76
        // + 7) / 8 = 10 at four.
        const uint32_t rowBytes = (19 * c.bits + 7) / 8;
        for (uint32_t i = 0; i < rowBytes * 5; ++i) {
            // 37 is odd, so the bytes don't repeat within 256 steps, and a misplaced row or strip
            // shows up as wrong pixels.
            page.pixels.push_back(static_cast<uint8_t>(i * 37 + 11));
        }
        const std::vector<uint8_t> tiff = WriteTiff({page});
        TempFile file(tiff);
        const Imported imported = Import(file.Path16());
        ASSERT_EQ(imported.result, S_OK) << imported.description;
        const auto bitmaps = imported.doc.WithTag(68);
        ASSERT_EQ(bitmaps.size(), 1u);
        // The PNG after the name: IHDR's bit depth and colour type (3, palette).
        const std::vector<uint8_t>& payload = bitmaps[0]->payload;
        const auto png =
            std::search(payload.begin(), payload.end(), kPngSignature.begin(), kPngSignature.end());
        // Also catches a missing signature, for which search returns the end. Offset 24 is 8 bytes
        // of signature, 4 of chunk length, 4 of chunk type and 4 each of width and height; the
        // depth comes first and the colour type follows.
        ASSERT_LT(png + 26, payload.end());
        EXPECT_EQ(png[24], c.bits);
        EXPECT_EQ(png[25], 3);
        ASSERT_TRUE(bitmaps[0]->image.has_value());
        ExpectPixelsAsLibtiffDecodes(*bitmaps[0]->image, tiff);
    }
}

TEST_F(ImportEndToEnd, ColourWithAlphaReachesThePngStraight) {
    // libtiff's RGBA decode is premultiplied: the PNG's colour, premultiplied by the alpha
    // that libtiff gives, is libtiff's colour; the 32-bit bitmap's PNG holds 255 minus alpha.
    for (const uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
        SCOPED_TRACE(kind);
        TiffPage page = GreyRampPage(3, 1);
        page.photometric = PHOTOMETRIC_RGB;
        page.samplesPerPixel = 4;
        page.extraSamples = {kind};
        const bool associated = kind == EXTRASAMPLE_ASSOCALPHA;
        page.pixels = {37, 100, 200, 40, 10, 20, 30, 255, 0, 0, 0, 0};
        if (associated) {
            page.pixels[0] = 10;  // premultiplied data: no level above its alpha
            page.pixels[1] = 20;
            page.pixels[2] = 30;
        }
        const std::vector<uint8_t> tiff = WriteTiff({page});
        const QndImage image = ImportOneBitmap(tiff);
        // Associated colour has to be divided by its alpha of 40: 10 * 255 / 40 = 63.75 gives 64,
        // 20 gives 128 and 30 gives 191. Unassociated colour passes unchanged. The last byte is
        // 255 - 40 = 215 in both cases.
        const std::vector<uint8_t> first = associated ? std::vector<uint8_t>{64, 128, 191, 215}
                                                      : std::vector<uint8_t>{37, 100, 200, 215};
        EXPECT_EQ(image.Pixel(0, 0), first);
        EXPECT_EQ(image.Pixel(1, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
        const std::vector<uint32_t> raster = rgtest::DecodeRgbaTopFirst(tiff);
        ASSERT_EQ(raster.size(), 3u);
        for (uint32_t x = 0; x < 3; ++x) {
            const uint32_t p = raster[x];
            const uint32_t alpha = TIFFGetA(p);
            const std::vector<uint8_t> got = image.Pixel(x, 0);
            EXPECT_EQ(got[3], 255 - alpha) << x;
            const uint32_t libtiff[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
            for (int c = 0; c < 3; ++c) {
                // Compared in the premultiplied form because the way back loses precision: at
                // alpha 40 many straight levels share one premultiplied level, and at alpha 0, the
                // third pixel, they all become 0.
                EXPECT_EQ(rgtest::PremultipliedLevel(got[c], static_cast<uint8_t>(alpha)),
                          libtiff[c])
                    << x << " " << c;
            }
        }
    }
}

TEST_F(ImportEndToEnd, ProfileRecordPrecedesTheBitmapOfEveryPage) {
    const std::vector<uint8_t> profile = rgtest::SrgbProfileBytes();
    // With an empty profile neither page would carry one, and the checks below would have nothing
    // to compare.
    ASSERT_FALSE(profile.empty());
    TiffPage rgb = rgtest::FlatRgbPage(2, 2, 0x80);
    rgb.iccProfile = profile;
    TiffPage plain = rgb;
    plain.iccProfile.clear();  // an earlier page's profile stands for this one too
    const Imported imported = Import({rgb, plain});
    ASSERT_EQ(imported.result, S_OK) << imported.description;
    const auto profiles = imported.doc.WithTag(4151);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1]->Bytes("profile"), profile);
    for (const QndRecord* bitmap : imported.doc.WithTag(68)) {
        // The record numbered just before the bitmap must be the profile, so a profile written
        // elsewhere in the page fails even though the count is right.
        EXPECT_EQ(imported.doc.Record(bitmap->number - 1).tag, 4151u);
    }
}

TEST_F(ImportEndToEnd, NoStreamIsEFail) {
    TempFile file(WriteTiff({GreyRampPage(2, 2)}));
    // Calls the filter directly because Import supplies a stream of its own.
    EXPECT_EQ(filter_->DoImport(file.Path16().c_str(), nullptr, 0), E_FAIL);
    IErrorInfo* info = nullptr;
    // S_FALSE means no error object was set: this failure is told by the return code alone, unlike
    // the CMYK one, which returns DISP_E_EXCEPTION with a description. The check relies on SetUp
    // having emptied the slot.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

}  // namespace
