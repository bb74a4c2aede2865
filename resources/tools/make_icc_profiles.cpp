// Writes the module's two ICC profiles: an sRGB display profile and a generic CMYK output
// profile, both built here with lcms2. Every header carries the same fixed creation date so
// that a rebuild gives byte-identical profiles (and so byte-identical documents).
//
// usage: make_icc_profiles SRGB_OUT CMYK_OUT

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// 2025-01-01 00:00:00, as the six big-endian 16-bit fields of the header's dateTimeNumber.
constexpr uint16_t kFixedDate[6] = {2025, 1, 1, 0, 0, 0};
// The date takes twelve bytes from here, 24 to 35, two for each of the six fields.
constexpr size_t kHeaderDateOffset = 24;
// Save uses this as the least size it accepts, which keeps the date patch inside the buffer.
constexpr size_t kHeaderSize = 128;

// With four inks the node count is 9^4 = 6561, so the grid size is costly to raise: each node
// holds three 16-bit values, 19683 in all.
constexpr cmsUInt32Number kCmykToLabGrid = 9;
// Three inputs allow a finer grid for about the same size: 17^3 = 4913 nodes of four values, 19652
// in all.
constexpr cmsUInt32Number kLabToCmykGrid = 17;

// cmsWriteTag stores its own duplicate of the text object, so the local one is freed whether or
// not the write succeeded.
bool SetText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu == nullptr) {
        return false;
    }
    bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// Serialises in two passes: the call with a null buffer only reports the size, the second fills a
// buffer of that size. The date is patched into the finished bytes, so it replaces whatever lcms2
// put there.
bool Save(cmsHPROFILE profile, const char* path) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size < kHeaderSize) {
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
        return false;
    }
    for (size_t i = 0; i < 6; ++i) {
        // High byte first, as ICC headers are big-endian: 2025 is 0x07E9, so byte 24 becomes 0x07
        // and byte 25 becomes 0xE9.
        bytes[kHeaderDateOffset + 2 * i] = static_cast<uint8_t>(kFixedDate[i] >> 8);
        bytes[kHeaderDateOffset + 2 * i + 1] = static_cast<uint8_t>(kFixedDate[i] & 0xFF);
    }
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The close comes first in the expression so that it runs even after a short write. Its result
    // counts too, because buffered data may fail to reach the disk only at this point.
    ok = (std::fclose(out) == 0) && ok;
    return ok;
}

bool MakeSrgb(const char* path) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (profile == nullptr) {
        return false;
    }
    // Version 2 keeps the profile readable by the widest range of colour engines.
    cmsSetProfileVersion(profile, 2.1);
    // These writes must follow the version call: lcms2 chooses the stored type of a text tag from
    // the profile's version at the time of writing.
    bool ok = SetText(profile, cmsSigProfileDescriptionTag, "sRGB IEC61966-2.1") &&
              SetText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
              Save(profile, path);
    cmsCloseProfile(profile);
    return ok;
}

// The CMYK model is a plain subtractive one: ink c removes (1 - c) of red light, and black
// scales all three. Colours go through sRGB to and from the Lab connection space.
struct InkModel {
    // Both handles start null so that MakeCmyk's cleanup can tell which were created; the struct
    // itself frees neither.
    cmsHTRANSFORM rgbToLab = nullptr;
    cmsHTRANSFORM labToRgb = nullptr;
};

// Fills one node of the A-to-B table. Here k is the light that black lets through, not the amount
// of black: full black gives k = 0 and rgb 0, 0, 0 whatever the other inks are. Full cyan alone
// gives 0, 65535, 65535. A nonzero return tells lcms2 to go on with the next node.
cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* model = static_cast<InkModel*>(cargo);
    const double k = 1.0 - in[3] / 65535.0;
    cmsUInt16Number rgb[3];
    for (int i = 0; i < 3; ++i) {
        rgb[i] = static_cast<cmsUInt16Number>((1.0 - in[i] / 65535.0) * k * 65535.0 + 0.5);
    }
    // The 16-bit Lab codes go into the table as they come: TYPE_Lab_16 uses the version 4
    // encoding, which matches the version MakeCmyk sets.
    cmsDoTransform(model->rgbToLab, rgb, out, 1);
    return TRUE;
}

// Inverts the ink model with full black replacement: the brightest channel sets black, and the
// other inks account only for what remains. For rgb 0.5, 0.25, 0.5, white is 0.5, black 0.5 and
// the inks 0, 0.5, 0; going back, green is (1 - 0.5) * 0.5 = 0.25. Here k is the amount of black
// ink, the opposite sense to CmykToLab.
cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* model = static_cast<InkModel*>(cargo);
    cmsUInt16Number rgb16[3];
    cmsDoTransform(model->labToRgb, in, rgb16, 1);
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        rgb[i] = rgb16[i] / 65535.0;
    }
    const double white = std::max({rgb[0], rgb[1], rgb[2]});
    const double k = 1.0 - white;
    for (int i = 0; i < 3; ++i) {
        // Pure black has white = 0; it is printed with black ink alone, and the test avoids
        // dividing by zero.
        const double ink = white > 0.0 ? (white - rgb[i]) / white : 0.0;
        out[i] = static_cast<cmsUInt16Number>(std::clamp(ink, 0.0, 1.0) * 65535.0 + 0.5);
    }
    out[3] = static_cast<cmsUInt16Number>(std::clamp(k, 0.0, 1.0) * 65535.0 + 0.5);
    return TRUE;
}

// Identity curves around one sampled table: the layout an A-to-B or B-to-A tag can hold.
cmsPipeline* SampledPipeline(cmsUInt32Number inputs, cmsUInt32Number outputs, cmsUInt32Number grid,
                             cmsSAMPLER16 sampler, InkModel* model) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    if (pipeline == nullptr) {
        return nullptr;
    }
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    // The sampler runs for every node inside this call, so the model need not outlive it. Each
    // successful insertion hands its stage to the pipeline, and a curve stage that could not be
    // allocated makes the insertion fail.
    bool ok = clut != nullptr && cmsStageSampleCLut16bit(clut, sampler, model, 0) &&
              cmsPipelineInsertStage(pipeline, cmsAT_END,
                                     cmsStageAllocToneCurves(nullptr, inputs, nullptr)) &&
              cmsPipelineInsertStage(pipeline, cmsAT_END, clut) &&
              cmsPipelineInsertStage(pipeline, cmsAT_END,
                                     cmsStageAllocToneCurves(nullptr, outputs, nullptr));
    if (!ok) {
        // This also frees the stages already inserted.
        cmsPipelineFree(pipeline);
        return nullptr;
    }
    return pipeline;
}

bool MakeCmyk(const char* path) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    InkModel model;
    if (srgb != nullptr && lab != nullptr) {
        model.rgbToLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        model.labToRgb = cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    }
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    bool ok = model.rgbToLab != nullptr && model.labToRgb != nullptr && profile != nullptr;
    cmsPipeline* toLab = nullptr;
    cmsPipeline* fromLab = nullptr;
    if (ok) {
        // The version has to be set before the tags are written, since it decides which table type
        // lcms2 uses for the two pipelines.
        cmsSetProfileVersion(profile, 4.3);
        cmsSetDeviceClass(profile, cmsSigOutputClass);
        cmsSetColorSpace(profile, cmsSigCmykData);
        cmsSetPCS(profile, cmsSigLabData);
        cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
        // Both transforms must exist by now, because the samplers call them while the tables are
        // being built.
        toLab = SampledPipeline(4, 3, kCmykToLabGrid, CmykToLab, &model);
        fromLab = SampledPipeline(3, 4, kLabToCmykGrid, LabToCmyk, &model);
        // The chain stops at the first failure, and Save comes last so that a file is opened only
        // when every tag is in place. cmsWriteTag duplicates the pipelines, which leaves the
        // originals to be freed below.
        ok = toLab != nullptr && fromLab != nullptr &&
             SetText(profile, cmsSigProfileDescriptionTag,
                     "RasterGate generic CMYK (simple ink model)") &&
             SetText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
             cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
             cmsWriteTag(profile, cmsSigAToB0Tag, toLab) &&
             cmsWriteTag(profile, cmsSigBToA0Tag, fromLab) && Save(profile, path);
    }
    // Success and failure both pass through this cleanup, hence the null test on each handle.
    if (toLab != nullptr) {
        cmsPipelineFree(toLab);
    }
    if (fromLab != nullptr) {
        cmsPipelineFree(fromLab);
    }
    if (profile != nullptr) {
        cmsCloseProfile(profile);
    }
    if (model.rgbToLab != nullptr) {
        cmsDeleteTransform(model.rgbToLab);
    }
    if (model.labToRgb != nullptr) {
        cmsDeleteTransform(model.labToRgb);
    }
    if (lab != nullptr) {
        cmsCloseProfile(lab);
    }
    if (srgb != nullptr) {
        cmsCloseProfile(srgb);
    }
    return ok;
}

}  // namespace

// Exit status 2 means wrong usage and 1 a failed profile. The sRGB file is made first, and it
// stays on disk if the CMYK one then fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icc_profiles SRGB_OUT CMYK_OUT\n");
        return 2;
    }
    if (!MakeSrgb(argv[1])) {
        std::fprintf(stderr, "make_icc_profiles: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!MakeCmyk(argv[2])) {
        std::fprintf(stderr, "make_icc_profiles: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
