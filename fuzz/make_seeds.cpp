// Writes the fuzz targets' seeds: fixtures the tests build, the Photoshop blocks of the real
// files, and the Qnd documents of both. Usage: fuzz_make_seeds OUT_FOLDER [CORPUS_FOLDER]
// Each target's seeds go to OUT_FOLDER/<target>/; the real TIFF files themselves are seeds of
// the import target as they stand (the fuzz script names their folders).
#include <stdlib.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/psd/psd_fixtures.h"
#include "../tests/text/txt2_fixture.h"
#include "import/import_driver.h"
#include "import/tiff_client.h"
#include "psd/layer_info.h"
#include "psd/layer_section_reader.h"
#include "shell/iqpfilter.h"
#include "support/memory_stream.h"
#include "support/psd_builder.h"
#include "support/tiff_builder.h"
#include "text/type_tool_header.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Collects seed inputs for the fuzz targets and writes each through Put, which files it under the
// target's folder in g_Out. FixtureSeeds builds its inputs from the test fixtures; CorpusSeeds
// cuts the Photoshop blocks out of the pages of real files and passes layered pages on to
// TextCorpusSeeds. LayerInput and TextInput put the leading flags and sizes in front of a block,
// and these must match what the target reads. Import turns a TIFF into the document that seeds the
// Qnd reader's target. main sets g_Out before any of this runs.
fs::path g_Out;
// Raised by Put for each seed and printed by main at the end.
int g_Count = 0;

// Names must differ within one target, as a second seed of the same name replaces the first.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = g_Out / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ++g_Count;
}

// High byte first whatever the block's own order, as the layer target reads its three sizes. Only
// 16 bits are kept, so LayerInput limits its values beforehand.
void U16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The layer target's input: flags, page size, resources' size, resources, layer block.
Bytes LayerInput(bool littleEndian, bool layersAsObjects, uint32_t modeIndex, uint32_t width,
                 uint32_t height, const Bytes& resources, const Bytes& block) {
    // Little-endian with layers as objects off and mode index 1 gives 1 | 4 = 5. Bits 4 and 5 stay
    // 0, which the target takes as 8 bits per sample.
    Bytes out{
        static_cast<uint8_t>((littleEndian ? 1 : 0) | (layersAsObjects ? 2 : 0) | modeIndex << 2)};
    U16(out, std::min<uint32_t>(width, 0xFFFF));
    U16(out, std::min<uint32_t>(height, 0xFFFF));
    // The resources are cut to what the 16-bit size can state. Otherwise the target would take
    // their tail for the start of the layer block.
    const size_t resourceSize = std::min<size_t>(resources.size(), 0xFFFF);
    U16(out, static_cast<uint32_t>(resourceSize));
    out.insert(out.end(), resources.begin(), resources.begin() + resourceSize);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes Import(const Bytes& tiff) {
    rgtest::TempFile file(tiff);
    MemoryStream stream;
    // The result is not looked at: a file that fails to import still yields whatever was written
    // to the stream, and that is a seed too.
    ImportTiffToStream(file.Path16().c_str(), &stream, CLSID_Filter);
    return stream.Bytes();
}

// The text target's input: its flags byte, then the data.
Bytes TextInput(uint8_t flags, const uint8_t* data, size_t size) {
    // The braces make a vector holding the one byte flags; parentheses would make one of flags
    // zero bytes.
    Bytes out{flags};
    out.insert(out.end(), data, data + size);
    return out;
}
Bytes TextInput(uint8_t flags, const std::string& text) {
    return TextInput(flags, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The flags byte used here is 0 for bare engine data, 1 for bare Txt2 data, 2 for a type-tool
// block and 3 for a type-tool header followed by Txt2 data. Adding 4 marks the block or header as
// little-endian.
void TextFixtureSeeds() {
    tttest::StoryData story;
    story.text = u"Hello\rworld";
    // The paragraph runs are 6 + 6 and the style runs 5 + 7, both 12 in all. The style thus
    // changes right after Hello, before the return that ends the paragraph.
    story.paragraphs = {{6, "/Justification 2 /FirstLineIndent 3.5"}, {6, ""}};
    story.styles = {{5, "/Font 0 /FontSize 24 /FauxBold true"}, {7, "/Font 0 /Tracking 50"}};
    story.box = std::array<double, 4>{0, 0, 200, 50};
    const std::string engine = tttest::EngineData(story);
    Put("text_engine", "fixture-enginedata", TextInput(0, engine));
    for (const bool littleEndian : {false, true}) {
        const Bytes block = tttest::TySh(engine, {}, littleEndian);
        Put("text_engine", littleEndian ? "fixture-tysh-ii" : "fixture-tysh-mm",
            TextInput(static_cast<uint8_t>(2 | (littleEndian ? 4 : 0)), block.data(),
                      block.size()));
    }
    txt2test::Document document;
    document.sheets = "/0 [ << /0 << /5 << /0 1 >> >> >> ]";
    document.objects.push_back({u"Two\rlines",
                                {{4, "/0 1"}, {5, ""}},
                                {{9, "/0 0 /1 18.0"}},
                                "/7 << /0 [ << /0 -20 /1 3 >> ] >>",
                                txt2test::Frame(10, 20)});
    const std::string txt2 = txt2test::Render(document);
    Put("text_engine", "fixture-txt2", TextInput(1, txt2));
    for (const bool littleEndian : {false, true}) {
        Bytes header = txt2test::Header(1, 0, 0, 1, 30, 40, littleEndian);
        // Cuts or zero-fills the header to its fixed size, so that the Txt2 data start exactly
        // where the target expects them.
        header.resize(kTypeToolHeaderSize);
        header.insert(header.end(), txt2.begin(), txt2.end());
        Put("text_engine", littleEndian ? "fixture-txt2-story-ii" : "fixture-txt2-story-mm",
            TextInput(static_cast<uint8_t>(3 | (littleEndian ? 4 : 0)), header.data(),
                      header.size()));
    }
}

// The type-tool and Txt2 blocks the layer reader hands over for a page.
void TextCorpusSeeds(const std::string& name, bool littleEndian, uint32_t width, uint32_t height,
                     const Bytes& resources, const Bytes& block) {
    // Lets the layer reader find the blocks, so the seeds hold just what the text code would be
    // given. A page the reader refuses adds no text seeds.
    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    if (ReadPhotoshopLayerData(littleEndian, true, kPsdColourModeRgb, width, height, 8,
                               resources.data(), static_cast<uint32_t>(resources.size()),
                               block.data(), static_cast<uint32_t>(block.size()), &layers,
                               &count) != BERR_NONE) {
        return;
    }
    const auto order = static_cast<uint8_t>(littleEndian ? 4 : 0);
    Bytes header;
    for (uint32_t i = 0; i < count; ++i) {
        const LayerInfo& layer = layers[i];
        if (layer.typeToolData != nullptr && layer.typeToolSize != 0) {
            Put("text_engine", name + "-tysh" + std::to_string(i),
                TextInput(2 | order, layer.typeToolData, layer.typeToolSize));
            // Keeps the first header that is long enough, because the Txt2 seed below needs one in
            // front of its data.
            if (header.empty() && layer.typeToolSize >= kTypeToolHeaderSize) {
                header.assign(layer.typeToolData, layer.typeToolData + kTypeToolHeaderSize);
            }
        }
    }
    // Txt2 data are looked up on the first record alone; the count is tested first, as there may
    // be no record at all.
    if (count != 0 && layers[0].txt2Data != nullptr && !header.empty()) {
        Bytes data = header;
        data.insert(data.end(), layers[0].txt2Data, layers[0].txt2Data + layers[0].txt2Size);
        Put("text_engine", name + "-txt2", TextInput(3 | order, data.data(), data.size()));
        Put("text_engine", name + "-txt2-parse",
            TextInput(1, layers[0].txt2Data, layers[0].txt2Size));
    }
    // Comes last: the seeds above are copied out of memory that the records hold.
    ReleaseLayerInfoArray(layers, count);
}

void FixtureSeeds() {
    TextFixtureSeeds();
    const Bytes resources = psdtest::FixtureResources();
    Put("image_resources", "fixture", resources);
    // Alternates the layers-as-objects flag over the four fixtures. The inner loop runs big-endian
    // first, so index 0 and 2 are big-endian with the flag on, 1 and 3 little-endian with it off.
    int index = 0;
    for (const bool tagged : {true, false}) {
        for (const bool littleEndian : {false, true}) {
            const Bytes block =
                rgtest::WriteLayerBlock(psdtest::FullDocument(tagged), littleEndian);
            const std::string name = std::string("fixture-") + (tagged ? "tagged" : "bare") +
                                     (littleEndian ? "-ii" : "-mm");
            Put("layer_section", name,
                LayerInput(littleEndian, index++ % 2 == 0, 1, 8, 6, resources, block));
            rgtest::TiffPage page;
            page.width = 8;
            page.height = 6;
            page.samplesPerPixel = 3;
            page.photometric = 2;
            // The flag is negated because this builder asks for big-endian; the file and the block
            // inside it must agree.
            const Bytes tiff = rgtest::WriteLayeredTiff(page, resources, block, !littleEndian);
            Put("import", name + ".tif", tiff);
            Put("qnd_reader", name + ".qnd", Import(tiff));
        }
    }

    rgtest::LegacyTypeText typeText;
    // The names SampleSans-Bold and PlainSerif are those in the catalogue of fuzz_fonts.h, so the
    // target can find both faces.
    typeText.faces.push_back({1, "Face", "SampleSans-Bold", "Bold Italic", {7}});
    typeText.faces.push_back({2, "Other", "PlainSerif", "Regular", {}});
    typeText.styles.push_back({3, 1, 24, 0, 10, 0, 30, 0, 1});
    typeText.styles.push_back({4, 2, 12, 32768, 0, 5, 0, 2, 0});
    // Each character is paired with a style number: H and i use style 3, the return and the
    // exclamation mark style 4.
    typeText.units = {{'H', 3}, {'i', 3}, {'\r', 4}, {'!', 4}};
    typeText.colourSpace = 1;
    typeText.colour = {0, 0, 65535, 0};
    for (const bool littleEndian : {false, true}) {
        // In this target little-endian is bit 0, unlike the text target, where it is bit 2.
        Bytes input{static_cast<uint8_t>(littleEndian ? 1 : 0)};
        const Bytes block = rgtest::WriteLegacyTypeTool(typeText, littleEndian);
        input.insert(input.end(), block.begin(), block.end());
        Put("legacy_type_tool", littleEndian ? "fixture-ii" : "fixture-mm", input);
    }

    // Flat pages of the main kinds.
    struct Flat {
        const char* name;
        uint16_t bits;
        uint16_t samples;
        uint16_t photometric;
    };
    for (const Flat& flat : {Flat{"grey8", 8, 1, 1}, Flat{"bilevel", 1, 1, 0}, Flat{"rgb", 8, 3, 2},
                             Flat{"palette4", 4, 1, 3}}) {
        rgtest::TiffPage page;
        page.width = 5;
        page.height = 3;
        page.bitsPerSample = flat.bits;
        page.samplesPerPixel = flat.samples;
        page.photometric = flat.photometric;
        page.xResolution = 150;
        page.yResolution = 150;
        page.resolutionUnit = 2;
        if (flat.photometric == 3) {
            // A 4-bit palette has 16 entries for each of red, green and blue, 48 values in all.
            page.colormap.assign(3 * 16, 0x8000);
        }
        // 64 bytes are enough for the largest of these pages, the RGB one with 5 * 3 * 3 = 45. The
        // values wrap at 256, so i = 7 gives 259 - 256 = 3.
        for (uint32_t i = 0; i < 64; ++i) {
            page.pixels.push_back(static_cast<uint8_t>(i * 37));
        }
        // The page is written twice to make a file of more than one page.
        const Bytes tiff = rgtest::WriteTiff({page, page}, flat.bits == 4);
        Put("import", std::string("fixture-") + flat.name + ".tif", tiff);
        Put("qnd_reader", std::string("fixture-") + flat.name + ".qnd", Import(tiff));
    }

    const std::string key = "K\tHKCU\tSoftware\tQuenda\tRasterGate";
    const std::string value = "V\tLayersAsObjects\t4\t00000000";
    // Covers what the single setting does not: several keys and values, an unnamed value, and a
    // name with backslashes and no data.
    const std::string classes =
        "K\tHKLM\tSoftware\tClasses\tCLSID\t{BF94BE14-0B72-448C-843D-467934E50895}\n"
        "V\t\t1\t51007500\nV\tQPFVersion\t1\t37002c003100\n"
        "K\tHKLM\tSoftware\tClasses\tCLSID\t{BF94BE14-0B72-448C-843D-467934E50895}\tConfig\n"
        "V\tFilterID\t4\t36010000\nV\tna\\tme\\\\\t1\t\n";
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // The same setting is written with both kinds of line ending.
    Put("registry_file", "setting", text("RasterGate registry 1\n" + key + "\n" + value + "\n"));
    Put("registry_file", "setting-crlf",
        text("RasterGate registry 1\r\n" + key + "\r\n" + value + "\r\n"));
    Put("registry_file", "classes", text("RasterGate registry 1\n" + classes));
}

// Puts the folder in front, so tiff/a.tif becomes tiff-a and does not collide with a file of the
// same name in another folder.
std::string Stem(const fs::path& path) {
    return path.parent_path().filename().string() + "-" + path.stem().string();
}

// The Photoshop blocks of every page of a real file, and its Qnd document.
void CorpusSeeds(const fs::path& corpus) {
    // Must precede TIFFOpen below, so that the layer tag comes back as a size and a pointer.
    InstallPhotoshopLayerTagExtender();
    // The folders include corrupt files, whose messages would only clutter the output.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    for (const char* folder : {"tiff", "layered", "corrupt"}) {
        if (!fs::is_directory(corpus / folder)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(corpus / folder)) {
            const fs::path& path = entry.path();
            std::ifstream file(path, std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(file)), {});
            // Runs before TIFFOpen is tried, so a file libtiff cannot open can still give a
            // document seed.
            const Bytes document = Import(bytes);
            if (document.size() <= (128u << 10)) {  // larger ones slow every mutation down
                Put("qnd_reader", Stem(path) + ".qnd", document);
            }
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            if (tif == nullptr) {
                continue;
            }
            int page = 0;
            do {
                uint32_t width = 0;
                uint32_t height = 0;
                uint32_t resourcesSize = 0;
                void* resources = nullptr;
                uint32_t layerSize = 0;
                void* layers = nullptr;
                TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
                TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
                // Names count pages from 0, but page is already one higher below. The first page
                // therefore gets layers as objects off, the second on, and the loop ends after 16
                // pages at most.
                const std::string name = Stem(path) + "-" + std::to_string(page++);
                // Stays empty on a page without resources; the layer seed then states a resource
                // size of 0.
                Bytes resourceBytes;
                if (TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &resourcesSize, &resources) != 0 &&
                    resources != nullptr) {
                    const auto* begin = static_cast<const uint8_t*>(resources);
                    // Copied, because the memory is libtiff's and goes away when the next
                    // directory is read.
                    resourceBytes.assign(begin, begin + resourcesSize);
                    Put("image_resources", name, resourceBytes);
                }
                if (TIFFGetField(tif, kPhotoshopLayerTag, &layerSize, &layers) != 0 &&
                    layers != nullptr) {
                    const auto* begin = static_cast<const uint8_t*>(layers);
                    uint16_t samples = 1;
                    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
                    const Bytes block(begin, begin + layerSize);
                    const bool littleEndian = TIFFIsBigEndian(tif) == 0;
                    // Three or more samples pick mode index 1, RGB; fewer pick 0, grey.
                    Put("layer_section", name,
                        LayerInput(littleEndian, page % 2 == 0, samples >= 3 ? 1 : 0, width, height,
                                   resourceBytes, block));
                    TextCorpusSeeds(name, littleEndian, width, height, resourceBytes, block);
                }
            } while (page < 16 && TIFFReadDirectory(tif) != 0);
            TIFFClose(tif);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUT_FOLDER [CORPUS_FOLDER]\n");
        return 2;
    }
    // Set before the first seeds, as building them already runs imports in this process.
    setenv("RASTERGATE_REGISTRY", ":memory:", 1);
    g_Out = argv[1];
    FixtureSeeds();
    // The corpus is optional, and a path that is not a folder is passed over without an error.
    if (argc > 2 && fs::is_directory(argv[2])) {
        CorpusSeeds(argv[2]);
    }
    std::printf("%d seeds in %s\n", g_Count, g_Out.c_str());
    return 0;
}
