// The type layers of the corpus imported through librastergate.so, in both LayersAsObjects
// settings: each layer the manifest lists as a type layer arrives as a text story holding its
// text, with font definitions for its faces; damaged type data ends in a story or a skipped
// layer, never in a failed or unbalanced document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/font_catalog.h"
#include "support/corpus.h"
#include "support/module_import.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using rgtest::CorpusDir;

struct TypeFile {
    std::string path;                   // empty: no corpus here
    std::vector<std::u16string> texts;  // the type layers' texts as the manifest lists them
};

void PrintTo(const TypeFile& file, std::ostream* out) {
    *out << (file.path.empty() ? "(no corpus)" : file.path);
}

// "...; 2 type layer(s) TySh-first: 'F', 'G'; ..." gives F and G.
std::vector<std::u16string> ListedTexts(const std::string& layerReader) {
    std::vector<std::u16string> texts;
    const size_t at = layerReader.find("TySh-first:");
    if (at == std::string::npos) {
        return texts;
    }
    const size_t end = std::min(layerReader.find(';', at), layerReader.size());
    for (size_t open = layerReader.find('\'', at); open < end;) {
        const size_t close = layerReader.find('\'', open + 1);
        if (close == std::string::npos || close > end) {
            break;
        }
        texts.push_back(rgtest::Utf8ToUtf16(layerReader.substr(open + 1, close - open - 1)));
        open = layerReader.find('\'', close + 1);
    }
    return texts;
}

std::vector<TypeFile> TypeFiles() {
    return rgtest::CorpusRows<TypeFile>([](const rgtest::ManifestRow& row) {
        const std::string path = rgtest::Cell(row, "path");
        std::vector<std::u16string> texts = ListedTexts(rgtest::Cell(row, "layer_reader"));
        return path.rfind("layered/", 0) == 0 && !texts.empty()
                   ? std::optional<TypeFile>(TypeFile{path, std::move(texts)})
                   : std::nullopt;
    });
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- stories in a document --------------------------------------------------------------

struct Story {
    const QndRecord* record = nullptr;
    std::u16string text;  // its lines joined with spaces, as a layer name shows them
    std::u16string name;
    size_t lines = 0;
};

std::vector<Story> Stories(const QndDocument& doc) {
    std::vector<Story> stories;
    for (const QndRecord& record : doc.records) {
        if (record.tag != 2100 && record.tag != 2101) {
            continue;
        }
        Story story;
        story.record = &record;
        for (uint32_t child : record.children) {
            const QndRecord& c = doc.Record(child);
            if (c.tag == 189) {
                story.name = c.Text("value");
            }
            if (c.tag != 2200) {
                continue;
            }
            if (story.lines++ > 0) {
                story.text += u' ';
            }
            for (uint32_t unit : c.children) {
                const QndRecord& u = doc.Record(unit);
                if (u.tag == 2201 || u.tag == 2202) {
                    story.text += u.Text("text");
                }
            }
        }
        stories.push_back(std::move(story));
    }
    return stories;
}

std::set<std::u16string> InstalledFaces() {
    std::set<std::u16string> faces;
    const std::unique_ptr<FontCatalog> catalog = CreateSystemFontCatalog();
    for (const CatalogFace& face : catalog->Faces()) {
        faces.insert(face.faceName);
    }
    return faces;
}

// Every character group's font reference names a font definition of its story (the reader
// has checked that it refers to an earlier record 2000); returns the faces referred to.
std::set<std::u16string> ReferencedFaces(const QndDocument& doc, const Story& story) {
    std::set<std::u16string> faces;
    std::vector<uint32_t> pending = story.record->children;
    while (!pending.empty()) {
        const QndRecord& r = doc.Record(pending.back());
        pending.pop_back();
        pending.insert(pending.end(), r.children.begin(), r.children.end());
        if (r.tag == 2907 && r.Int("font") != -1) {
            const QndRecord& font = doc.Record(static_cast<uint32_t>(r.Int("font")));
            EXPECT_EQ(font.parent, story.record->number) << "a font of another story";
            EXPECT_FALSE(font.Text("face").empty());
            faces.insert(font.Text("face"));
        }
    }
    return faces;
}

// ---- the tests ----------------------------------------------------------------------------

// Each listed text is the start of one story's text (a layer name is cut after 30 or so
// characters); no two layers share a story.
void ExpectStoriesHoldTexts(const QndDocument& doc, const std::vector<std::u16string>& texts) {
    const std::vector<Story> stories = Stories(doc);
    ASSERT_EQ(stories.size(), texts.size()) << doc.Dump();
    std::vector<bool> taken(stories.size(), false);
    for (const std::u16string& text : texts) {
        bool found = false;
        for (size_t i = 0; i < stories.size() && !found; ++i) {
            if (!taken[i] && stories[i].text.rfind(text, 0) == 0) {
                taken[i] = found = true;
                EXPECT_GT(stories[i].lines, 0u);
                EXPECT_FALSE(ReferencedFaces(doc, stories[i]).empty()) << "the text has no font";
            }
        }
        EXPECT_TRUE(found) << "no story holds \"" << Utf16ToUtf8(text) << "\"; stories:\n"
                           << [&] {
                                  std::string all;
                                  for (const Story& s : stories) {
                                      all += "  \"" + Utf16ToUtf8(s.text) + "\"\n";
                                  }
                                  return all;
                              }();
    }
}

class TypeLayerCorpus : public ::testing::TestWithParam<TypeFile> {
protected:
    void SetUp() override {
        if (GetParam().path.empty()) {
            GTEST_SKIP() << rgtest::NoCorpusReason();
        }
        ASSERT_EQ(module_.Load(rgtest::ModulePath()), "");
    }

    // Imports `bytes` from a file of the test's own.
    rgtest::ModuleImport ImportBytes(const Bytes& bytes, DWORD layersAsObjects) {
        const rgtest::TempFile file(bytes);
        return module_.Import(file.Path16(), layersAsObjects);
    }

    // Imports in both settings; each document is complete and holds the listed texts as
    // stories, and `more` checks it further.
    void ImportHoldsTexts(const Bytes& bytes,
                          const std::function<void(const QndDocument& doc)>& more = {}) {
        for (const DWORD asObjects : {DWORD{1}, DWORD{0}}) {
            SCOPED_TRACE(asObjects ? "layers as objects" : "one layer per record");
            const rgtest::ModuleImport imported = ImportBytes(bytes, asObjects);
            ASSERT_EQ(imported.result, S_OK);
            ASSERT_TRUE(imported.doc.complete);
            ExpectStoriesHoldTexts(imported.doc, GetParam().texts);
            if (more) {
                more(imported.doc);
            }
        }
    }

    RegistrySandbox registry_;
    rgtest::ModuleFilter module_;
};

TEST_P(TypeLayerCorpus, EachTypeLayerIsAStoryWithItsText) {
    ImportHoldsTexts(ReadFile(CorpusDir() / GetParam().path));
}

// Replaces every occurrence of `from` by `to` (same length), as ASCII and as UTF-16BE (the
// text-engine strings). Answers how many were replaced.
size_t ReplaceName(Bytes& bytes, const std::string& from, const std::string& to) {
    size_t count = 0;
    const auto replace = [&](const Bytes& a, const Bytes& b) {
        for (auto it = std::search(bytes.begin(), bytes.end(), a.begin(), a.end());
             it != bytes.end(); it = std::search(it + 1, bytes.end(), a.begin(), a.end())) {
            std::copy(b.begin(), b.end(), it);
            ++count;
        }
    };
    const auto wide = [](const std::string& s) {
        Bytes out;
        for (char c : s) {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(c));
        }
        return out;
    };
    replace(Bytes(from.begin(), from.end()), Bytes(to.begin(), to.end()));
    replace(wide(from), wide(to));
    return count;
}

// The corpus's own fonts are not installed here; with installed fonts of the same name
// lengths put in their place (fonts-liberation, fonts-urw-base35), the font definitions name
// the installed faces.
TEST_P(TypeLayerCorpus, FontDefinitionsNameInstalledFaces) {
    struct Replacement {
        const char* from;
        const char* to;
        std::u16string face;  // the installed face of `to`
    };
    const Replacement replacements[] = {
        {"MyriadPro-Regular", "NimbusMonoPS-Bold", u"Nimbus Mono PS"},
        {"TimesNewRomanPSMT", "NimbusMonoPS-Bold", u"Nimbus Mono PS"},
        {"AdobeInvisFont", "LiberationSans", u"Liberation Sans"},
        {"CourierNewPSMT", "LiberationMono", u"Liberation Mono"},
    };
    const std::set<std::u16string> installed = InstalledFaces();
    Bytes bytes = ReadFile(CorpusDir() / GetParam().path);
    std::set<std::u16string> expected;
    for (const Replacement& r : replacements) {
        if (installed.count(r.face) == 0) {
            GTEST_SKIP() << Utf16ToUtf8(r.face) << " is not installed (scripts/setup.sh)";
        }
        if (ReplaceName(bytes, r.from, r.to) > 0) {
            expected.insert(r.face);
        }
    }
    if (expected.empty()) {
        GTEST_SKIP() << "none of the file's fonts has an installed one of its name's length";
    }
    ImportHoldsTexts(bytes, [&expected](const QndDocument& doc) {
        std::set<std::u16string> defined;
        for (const QndRecord* font : doc.WithTag(2000)) {
            defined.insert(font->Text("face"));
        }
        for (const std::u16string& face : expected) {
            EXPECT_EQ(defined.count(face), 1u) << "no font definition names " << Utf16ToUtf8(face);
        }
    });
}

// ---- damaged type data --------------------------------------------------------------------

struct Region {
    size_t begin = 0;
    size_t end = 0;  // exclusive; begin == end: not found
    size_t lengthAt = 0;
    bool Found() const { return end > begin; }
};

uint32_t ReadU32(const Bytes& b, size_t at, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = b[at + i];
        v |= bigEndian ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    return v;
}

void WriteU32(Bytes& b, size_t at, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(bigEndian ? v >> (8 * (3 - i)) : v >> (8 * i));
    }
}

// A block after its key (as stored: reversed in little-endian data) and 32-bit length.
Region FindBlock(const Bytes& bytes, std::string key, bool bigEndian) {
    if (!bigEndian) {
        std::reverse(key.begin(), key.end());
    }
    const auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    Region region;
    const size_t at = static_cast<size_t>(it - bytes.begin());
    if (it == bytes.end() || at + 8 > bytes.size()) {
        return region;
    }
    region.lengthAt = at + 4;
    region.begin = at + 8;
    region.end = std::min<size_t>(bytes.size(), region.begin + ReadU32(bytes, at + 4, bigEndian));
    return region;
}

// The EngineData text inside the type-tool block: its descriptor is big-endian.
Region FindEngineData(const Bytes& bytes) {
    const std::string key = "EngineDatatdta";
    const auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    Region region;
    const size_t at = static_cast<size_t>(it - bytes.begin());
    if (it == bytes.end() || at + key.size() + 4 > bytes.size()) {
        return region;
    }
    region.lengthAt = at + key.size();
    region.begin = region.lengthAt + 4;
    region.end =
        std::min<size_t>(bytes.size(), region.begin + ReadU32(bytes, region.lengthAt, true));
    return region;
}

struct Damage {
    const char* name;
    const char* block;  // "EngineData", "TySh" or "Txt2"
    std::function<void(Bytes& bytes, const Region& region, bool bigEndian)> apply;
    bool textSurvives;  // the type-tool writer still finds the text
};

void Fill(Bytes& b, size_t from, size_t to, uint8_t value) {
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(from),
              b.begin() + static_cast<std::ptrdiff_t>(to), value);
}

void ReplaceBytes(Bytes& b, size_t from, size_t to, char a, char with) {
    std::replace(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to), static_cast<uint8_t>(a),
                 static_cast<uint8_t>(with));
}

using Change = std::function<void(Bytes& bytes, const Region& region, bool bigEndian)>;

Change CutInHalf() {
    return [](Bytes& b, const Region& r, bool) { Fill(b, (r.begin + r.end) / 2, r.end, 0); };
}

// Every `from` byte made `to`: brackets that never close, strings that never end.
Change Swap(char from, char to) {
    return
        [from, to](Bytes& b, const Region& r, bool) { ReplaceBytes(b, r.begin, r.end, from, to); };
}

Change Garble(size_t step, uint8_t mask) {
    return [step, mask](Bytes& b, const Region& r, bool) {
        for (size_t i = r.begin; i < r.end; i += step) {
            b[i] = static_cast<uint8_t>(b[i] ^ mask);
        }
    };
}

Change SetLength(uint32_t length, bool alwaysBigEndian) {
    return [length, alwaysBigEndian](Bytes& b, const Region& r, bool big) {
        WriteU32(b, r.lengthAt, length, alwaysBigEndian || big);
    };
}

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"EngineData cut in half", "EngineData", CutInHalf(), false},
        {"EngineData arrays never closed", "EngineData", Swap(']', '['), false},
        {"EngineData dictionaries never closed", "EngineData", Swap('>', '<'), false},
        {"EngineData strings never closed", "EngineData", Swap(')', '('), false},
        {"EngineData every 37th byte garbled", "EngineData", Garble(37, 0x5A), false},
        {"EngineData length past the block", "EngineData", SetLength(0x7FFFFFF0u, true), false},
        {"EngineData length zero", "EngineData", SetLength(0, true), false},
        {"type-tool header all ones", "TySh",
         [](Bytes& b, const Region& r, bool) {
             Fill(b, r.begin, std::min(r.end, r.begin + 56), 0xFF);
         },
         true},
        {"type-tool block shorter than its header", "TySh", SetLength(20, false), false},
        {"Txt2 blanked", "Txt2",
         [](Bytes& b, const Region& r, bool) { Fill(b, r.begin, r.end, ' '); }, true},
        {"Txt2 cut in half", "Txt2", CutInHalf(), false},
        {"Txt2 arrays never closed", "Txt2", Swap(']', '['), false},
        {"Txt2 dictionaries never closed", "Txt2", Swap('>', '<'), false},
        {"Txt2 every 29th byte garbled", "Txt2", Garble(29, 0xA5), false},
    };
    return damages;
}

TEST_P(TypeLayerCorpus, DamagedTypeDataEndsInAStoryOrASkippedLayer) {
    const Bytes original = ReadFile(CorpusDir() / GetParam().path);
    const bool bigEndian = original.size() > 2 && original[0] == 'M';
    const size_t layers = GetParam().texts.size();
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        const std::string block = damage.block;
        const Region region = block == "EngineData" ? FindEngineData(original)
                                                    : FindBlock(original, block, bigEndian);
        if (!region.Found()) {
            continue;  // the file has no such block (no Txt2)
        }
        Bytes bytes = original;
        damage.apply(bytes, region, bigEndian);
        for (const DWORD asObjects : {DWORD{1}, DWORD{0}}) {
            SCOPED_TRACE(asObjects ? "layers as objects" : "one layer per record");
            const rgtest::ModuleImport imported = ImportBytes(bytes, asObjects);
            EXPECT_EQ(imported.result, S_OK);
            // Complete: every level closed, stories included.
            ASSERT_TRUE(imported.doc.complete) << imported.doc.Dump();
            const std::vector<Story> stories = Stories(imported.doc);
            EXPECT_LE(stories.size(), layers);
            if (damage.textSurvives) {
                ExpectStoriesHoldTexts(imported.doc, GetParam().texts);
            }
        }
    }
}

// Only the first additional block decides the kind: a layer whose type-tool block comes later
// is a pixel layer, and no story is written for it.
TEST(TypeLayerCorpusFiles, ATypeToolBlockAfterTheFirstMakesNoStory) {
    size_t files = 0;
    for (const rgtest::ManifestRow& row : rgtest::ReadManifest(CorpusDir())) {
        const auto reader = row.find("layer_reader");
        if (reader == row.end() || reader->second.find("TySh-first") != std::string::npos ||
            reader->second.find("carry TySh but not as first block") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(row.at("path"));
        ++files;
        RegistrySandbox registry;
        rgtest::ModuleFilter module;
        ASSERT_EQ(module.Load(rgtest::ModulePath()), "");
        for (const DWORD asObjects : {DWORD{1}, DWORD{0}}) {
            const rgtest::ModuleImport imported = module.Import(
                rgtest::Utf8ToUtf16((CorpusDir() / row.at("path")).string()), asObjects);
            ASSERT_EQ(imported.result, S_OK);
            EXPECT_TRUE(Stories(imported.doc).empty()) << imported.doc.Dump();
            EXPECT_FALSE(imported.doc.WithTag(198).empty());
        }
    }
    if (files == 0) {
        GTEST_SKIP() << "no corpus file with a later type-tool block";
    }
}

std::string TestName(const ::testing::TestParamInfo<TypeFile>& info) {
    return rgtest::CorpusTestName(info.param.path);
}

INSTANTIATE_TEST_SUITE_P(Manifest, TypeLayerCorpus, ::testing::ValuesIn(TypeFiles()), TestName);

}  // namespace
