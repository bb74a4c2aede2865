// The layered files of the corpus imported through librastergate.so as the host runs it, in
// both LayersAsObjects settings. What the document must hold is worked out here from the
// files' own bytes by a small reference reader of the layer block (records, names, groups,
// raw and PackBits channels): one bitmap object per pixel layer with its name, group path,
// rectangle, opacity, visibility and pixels.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/win32.h"
#include "shell/iqpfilter.h"
#include "support/corpus.h"
#include "support/module_import.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using rgtest::CorpusDir;

// One manifest row for a file under layered/, used as the parameter of one test. The path is
// relative to CorpusDir().
struct Row {
    std::string path;  // empty: no corpus here
    // Free text from the manifest. The test looks in it for "Photoshop layer records" and for a
    // leading "refused"; a row with neither is taken as a flat page.
    std::string outcome;
};

// Test listings and failures name the file, not the row's bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << (row.path.empty() ? "(no corpus)" : row.path);
}

std::vector<Row> LayeredRows() {
    return rgtest::CorpusRows<Row>([](const rgtest::ManifestRow& cells) -> std::optional<Row> {
        const std::string path = rgtest::Cell(cells, "path");
        // rfind with position 0 can match only at the start, so this is a prefix test:
        // "layered/a.tif" passes, "old/layered/a.tif" does not.
        if (path.rfind("layered/", 0) != 0) {
            return std::nullopt;
        }
        return Row{path, rgtest::Cell(cells, "expected_outcome")};
    });
}

// ---- the reference reader -------------------------------------------------------------

// Numbers and keys of the layer block in its byte order, bounded by [pos, end).
struct Reader {
    // Held by reference, so a Reader must not outlive the block it reads.
    const Bytes& data;
    size_t pos;
    // Lets a second Reader over the same block be confined to the bytes of one channel.
    size_t end;
    bool le;

    // Assembles an unsigned number of up to eight bytes and moves past it. The bound is checked
    // first, so a throw leaves pos where it was.
    uint64_t Number(int bytes) {
        if (pos + bytes > end) {
            throw std::out_of_range("reference reader: past the end");
        }
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint64_t b = data[pos + i];
            // The bytes 12 34 (hex) give 0x3412 when little-endian, where byte i is shifted by 8 *
            // i, and 0x1234 when big-endian, where the first byte is the highest.
            value |= le ? b << (8 * i) : b << (8 * (bytes - 1 - i));
        }
        pos += bytes;
        return value;
    }
    uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    // Layer rectangles are signed, since a layer may begin above or left of the page: FFFFFFF6
    // reads as -10.
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A key is stored as a 32-bit number, so a little-endian block holds its letters backwards.
    // They are turned round here, and callers compare with "8BIM" or "luni" in either byte order.
    std::string Key() {
        if (pos + 4 > end) {
            throw std::out_of_range("reference reader: key past the end");
        }
        std::string key(reinterpret_cast<const char*>(&data[pos]), 4);
        pos += 4;
        if (le) {
            std::reverse(key.begin(), key.end());
        }
        return key;
    }
    // Landing exactly on end is allowed; going beyond it throws and leaves pos unchanged.
    void Skip(size_t n) {
        if (pos + n > end) {
            throw std::out_of_range("reference reader: skip past the end");
        }
        pos += n;
    }
};

// One layer as the file states it. ReadReference fills the fields up to firstKey from the layer's
// record, and planes and decodable in a later pass over the channel data. The right and bottom
// edges are exclusive, so left 10 and right 30 make a width of 20.
struct RefLayer {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    // Channel id and byte length in stored order. The length includes the two-byte compression
    // code, and the channel data follows in this same order.
    std::vector<std::pair<int16_t, uint32_t>> channels;
    std::string blendKey;
    uint8_t opacity = 255;
    uint8_t flags = 0;
    std::u16string name;
    // Value of the "lsct" block: 1 or 2 opens a group, 3 closes one, and 0 is left when the layer
    // has no such block.
    uint32_t section = 0;
    // Key of the first tagged block in the record; the test tells type layers by it.
    std::string firstKey;
    // Cleared when a channel uses a compression other than raw (0) or PackBits (1).
    bool decodable = true;
    // Keyed by channel id: 0, 1 and 2 for colour, or 0 alone for grey, and -1 for transparency.
    std::map<int16_t, Bytes> planes;  // top row first
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// Decodes one PackBits row of at most length packed bytes. For example FE AA 02 80 00 2A gives AA
// AA AA 80 00 2A: FE is -2, which repeats the next byte three times, and 02 copies the three bytes
// after it.
Bytes UnpackBits(const Bytes& data, size_t at, size_t length, size_t rowBytes) {
    Bytes row;
    size_t i = at;
    const size_t end = at + length;
    while (i < end && row.size() < rowBytes) {
        // The header has to be read as signed, because its sign tells a run from a literal
        // stretch. The value -128 matches neither branch and is passed over as a no-op.
        const int8_t h = static_cast<int8_t>(data[i++]);
        if (h >= 0) {
            for (int k = 0; k <= h && i < end; ++k) {
                row.push_back(data[i++]);
            }
        } else if (h != -128 && i < end) {
            for (int k = 0; k < 1 - h; ++k) {
                row.push_back(data[i]);
            }
            ++i;
        }
    }
    // Cuts a run that went past the row and pads a short row with zeros, so that rows joined into
    // a plane stay aligned at rowBytes each.
    row.resize(rowBytes, 0);
    return row;
}

// Works in two passes, because the channel data of all layers comes after the last layer record.
// The first pass must leave r.pos exactly at the end of the records, or every plane would be read
// from the wrong place. Reads past the block throw, which fails the test that called it.
std::vector<RefLayer> ReadReference(const Bytes& block, bool le) {
    const std::string layr = le ? "ryaL" : "Layr";
    size_t at = 36;
    // After the first 36 bytes comes either a list of tagged blocks, in which "Layr" has to be
    // searched for, or the layer data itself.
    const bool tagged = std::memcmp(&block[36], le ? "MIB8" : "8BIM", 4) == 0;
    if (tagged) {
        const auto found = std::search(block.begin() + 36, block.end(), layr.begin(), layr.end());
        if (found == block.end()) {
            throw std::runtime_error("no Layr");
        }
        // Steps over the key, so that in both layouts the next number read is the length of the
        // layer data.
        at = static_cast<size_t>(found - block.begin()) + 4;
    }
    Reader r{block, at, block.size(), le};
    r.U32();
    // The count is signed, and its absolute value is the number of layers: FFFD is -3 and means
    // three records.
    const int16_t stored = static_cast<int16_t>(r.U16());
    const int count = std::abs(stored);
    std::vector<RefLayer> layers(count);
    for (RefLayer& l : layers) {
        l.top = r.I32();
        l.left = r.I32();
        l.bottom = r.I32();
        l.right = r.I32();
        const uint16_t channels = r.U16();
        for (int c = 0; c < channels; ++c) {
            const int16_t id = static_cast<int16_t>(r.U16());
            l.channels.push_back({id, r.U32()});
        }
        // The signature is read only to move past it; the key after it is the blend mode.
        r.Key();
        l.blendKey = r.Key();
        l.opacity = static_cast<uint8_t>(r.Number(1));
        r.Number(1);
        l.flags = static_cast<uint8_t>(r.Number(1));
        r.Number(1);
        const uint32_t extra = r.U32();
        // Remembered so that the next record is found however much of the extra data is
        // understood.
        const size_t extraEnd = r.pos + extra;
        // The argument is evaluated first, so the length is read and pos then moves on by that
        // many bytes.
        r.Skip(r.U32());  // mask
        r.Skip(r.U32());  // blending ranges
        const size_t nameStart = r.pos;
        const uint8_t nameLength = static_cast<uint8_t>(r.Number(1));
        for (int k = 0; k < nameLength; ++k) {
            // Each byte is widened to one UTF-16 unit as it stands. A "luni" block, when present,
            // replaces this short name.
            l.name += static_cast<char16_t>(static_cast<uint8_t>(r.Number(1)));
        }
        // The name and its length byte together are padded to a multiple of four: a length of 5
        // takes (5 + 1 + 3) & ~3 = 8 bytes, a length of 3 takes 4. The minimum keeps pos inside
        // the record's extra data.
        r.pos = std::min(extraEnd, nameStart + ((nameLength + 1 + 3) & ~3u));
        bool first = true;
        // A tagged block needs at least 12 bytes for its signature, key and length; a shorter
        // remainder is padding.
        while (extraEnd - r.pos >= 12) {
            const std::string signature = r.Key();
            if (signature != "8BIM") {
                break;
            }
            const std::string key = r.Key();
            const uint32_t length = r.U32();
            const size_t dataEnd = r.pos + length;
            if (first) {
                l.firstKey = key;
                first = false;
            }
            // Only the first four bytes matter here; the jump to dataEnd below passes over the
            // rest.
            if (key == "lsct" && length >= 4) {
                l.section = r.U32();
            } else if (key == "luni" && length >= 4) {
                const uint32_t n = r.U32();
                l.name.clear();
                // The block's end limits the loop too, so a character count larger than the block
                // does not read into the next one.
                for (uint32_t k = 0; k < n && r.pos + 2 <= dataEnd; ++k) {
                    l.name += static_cast<char16_t>(r.U16());
                }
            }
            r.pos = dataEnd;
        }
        r.pos = extraEnd;
    }
    for (RefLayer& l : layers) {
        for (const auto& [id, length] : l.channels) {
            const size_t start = r.pos;
            // Moves r on before anything can skip the channel, which keeps the next channel's
            // start right. It also proves that start + length lies inside the block before the
            // inner reader is given that range.
            r.Skip(length);
            // Layers without area have no pixels to compare, and ids below -1 are masks, which the
            // test does not check.
            if (l.Width() <= 0 || l.Height() <= 0 || id < -1) {
                continue;
            }
            Reader c{block, start, start + length, le};
            const uint16_t compression = c.U16();
            const size_t w = static_cast<size_t>(l.Width());
            const size_t h = static_cast<size_t>(l.Height());
            Bytes plane;
            if (compression == 0) {
                // Raw data is one byte per sample, w * h of them, right after the two-byte
                // compression code.
                plane.assign(block.begin() + start + 2, block.begin() + start + 2 + w * h);
            } else if (compression == 1) {
                std::vector<uint16_t> counts;
                for (size_t y = 0; y < h; ++y) {
                    // PackBits data starts with a table of 16-bit packed sizes, one per row. With
                    // three rows the first packed row begins 2 + 3 * 2 = 8 bytes into the channel.
                    counts.push_back(c.U16());
                }
                size_t rowAt = c.pos;
                for (size_t y = 0; y < h; ++y) {
                    const Bytes row = UnpackBits(block, rowAt, counts[y], w);
                    plane.insert(plane.end(), row.begin(), row.end());
                    // Advances by the size in the table, not by what the decoder consumed, so each
                    // row starts where the file says.
                    rowAt += counts[y];
                }
            } else {
                l.decodable = false;
            }
            l.planes[id] = plane;
        }
    }
    return layers;
}

// ---- the document side ----------------------------------------------------------------

struct BitmapObject {
    // Text of the object's name record, or empty when it has none.
    std::u16string name;
    std::vector<std::u16string> groups;  // enclosing group names, outermost first
    // Both pointers lead into the QndDocument, so a BitmapObject is usable only while that
    // document lives.
    const QndRecord* object = nullptr;
    const QndImage* image = nullptr;
    // Amount of child record 166. A missing record and an amount of 0 are different results, and
    // the test tells them apart.
    std::optional<int64_t> transparencyAmount;
    bool hidden = false;
};

// Returns the value of the first child with tag 189, or nothing when no child has that tag.
std::optional<std::u16string> ChildName(const QndDocument& doc, const QndRecord& record) {
    for (uint32_t child : record.children) {
        const QndRecord& c = doc.Record(child);
        if (c.tag == 189) {
            return c.Text("value");
        }
    }
    return std::nullopt;
}

// Gathers what the test compares from each record 198: name, hidden state and transparency from
// its children, the image from the bitmap record it refers to, and the groups from its parents.
std::vector<BitmapObject> BitmapObjects(const QndDocument& doc) {
    std::vector<BitmapObject> objects;
    for (const QndRecord* record : doc.WithTag(198)) {
        BitmapObject o;
        o.object = record;
        o.name = ChildName(doc, *record).value_or(u"");
        const QndRecord& bitmap = doc.Record(static_cast<uint32_t>(record->Int("bitmap")));
        o.image = bitmap.image ? &*bitmap.image : nullptr;
        for (uint32_t child : record->children) {
            const QndRecord& c = doc.Record(child);
            if (c.tag == 166) {
                o.transparencyAmount = c.Int("amount");
            } else if (c.tag == 4190) {
                // The low bit set means visible. Without a record 4190 the object counts as
                // visible.
                o.hidden = (c.Int("value") & 1) == 0;
            }
        }
        // Climbs until the parent number is 0. The innermost group is met first, so each name goes
        // in at the front: an object in B, itself inside A, gets {A, B}. Parents with other tags
        // add nothing.
        for (uint32_t parent = record->parent; parent != 0; parent = doc.Record(parent).parent) {
            if (doc.Record(parent).tag == 104) {
                o.groups.insert(o.groups.begin(), ChildName(doc, doc.Record(parent)).value_or(u""));
            }
        }
        objects.push_back(std::move(o));
    }
    return objects;
}

class LayeredCorpus : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so no module is needed where there
        // is no corpus.
        if (GetParam().path.empty()) {
            GTEST_SKIP() << rgtest::NoCorpusReason();
        }
        // Load answers with an error text, empty on success. A failure in SetUp stops the test
        // before it imports anything.
        ASSERT_EQ(module_.Load(rgtest::ModulePath()), "");
    }

    rgtest::ModuleImport Import(const std::u16string& path, DWORD layersAsObjects) {
        return module_.Import(path, layersAsObjects);
    }

    // Declared before module_, so it is built first and destroyed last, and spans the module's
    // whole life.
    RegistrySandbox registry_;
    rgtest::ModuleFilter module_;
};

// Fetches the raw layer block, its byte order and the page size through libtiff. Returns false
// when the file does not open or has no layer tag.
bool ReadTags(const std::string& file, Bytes& layerBlock, bool& littleEndian, uint32_t& width,
              uint32_t& height) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (tif == nullptr) {
        return false;
    }
    uint32_t size = 0;
    void* data = nullptr;
    // The layer tag is unknown to libtiff; it is read as an anonymous field of bytes.
    const bool found = TIFFGetField(tif, 37724, &size, &data) != 0 && data != nullptr;
    if (found) {
        // The bytes belong to libtiff and go away with TIFFClose, so they are copied.
        layerBlock.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    // Libtiff does not swap a field of bytes, so the block is still in the file's own byte order.
    littleEndian = TIFFIsBigEndian(tif) == 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tif);
    return found;
}

TEST_P(LayeredCorpus, ImportsLayerByLayer) {
    const Row& row = GetParam();
    const std::string file = (CorpusDir() / row.path).string();
    const std::u16string path = rgtest::Utf8ToUtf16(file);
    const bool layered = row.outcome.find("Photoshop layer records") != std::string::npos;
    const bool refused = row.outcome.rfind("refused", 0) == 0;

    for (const DWORD asObjects : {DWORD{1}, DWORD{0}}) {
        SCOPED_TRACE(asObjects ? "layers as objects" : "one layer per record");
        const rgtest::ModuleImport imported = Import(path, asObjects);
        if (refused) {
            EXPECT_EQ(imported.result, DISP_E_EXCEPTION) << row.outcome;
            // A refused file must not leave bitmap objects behind.
            EXPECT_TRUE(imported.doc.WithTag(198).empty());
            continue;
        }
        ASSERT_EQ(imported.result, S_OK) << row.outcome;
        ASSERT_TRUE(imported.doc.complete);
        if (!layered) {
            const auto objects = BitmapObjects(imported.doc);
            ASSERT_EQ(objects.size(), 1u) << "a flat page: " << row.outcome;
            // The name of a flat page's object is checked in this setting only.
            if (asObjects) {
                EXPECT_EQ(objects[0].name, u"TIFF Image 1");
            }
            continue;
        }

        Bytes block;
        bool le = false;
        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_TRUE(ReadTags(file, block, le, width, height));
        const std::vector<RefLayer> layers = ReadReference(block, le);

        // Expected objects: layers with pixels that are not type layers, in record order,
        // with the group path of the records above them.
        struct Expected {
            const RefLayer* layer;
            std::vector<std::u16string> groups;
            bool hiddenByGroup;
        };
        std::vector<Expected> expected(layers.size());
        {
            std::vector<std::u16string> names;
            std::vector<bool> hidden;
            // Records run from the bottom layer up, so a group's opening record comes after its
            // members. Walking backwards meets the opener first: for divider (3), "a", "G" (1),
            // the walk pushes G, gives "a" the path {G}, then pops at the divider.
            for (size_t i = layers.size(); i-- > 0;) {
                const RefLayer& l = layers[i];
                // Taken before the push below, so a group's own record lists only the groups
                // around it.
                expected[i] = {&l, names, !hidden.empty() && hidden.back()};
                if (l.section == 1 || l.section == 2) {
                    names.push_back(l.name);
                    // Flag bit 2 hides the layer. A group inside a hidden group counts as hidden
                    // even when its own bit is clear.
                    hidden.push_back((l.flags & 2) != 0 || (!hidden.empty() && hidden.back()));
                } else if (l.section == 3) {
                    // A closing record without an open group is passed over.
                    if (!names.empty()) {
                        names.pop_back();
                        hidden.pop_back();
                    }
                }
            }
        }
        std::vector<Expected> pixelLayers;
        for (const Expected& e : expected) {
            // Only the first tagged block decides: a layer with a type key further down is still
            // expected as a bitmap.
            if (e.layer->Width() > 0 && e.layer->Height() > 0 && e.layer->firstKey != "TySh" &&
                e.layer->firstKey != "tySh") {
                ASSERT_TRUE(e.layer->decodable);
                pixelLayers.push_back(e);
            }
        }

        const auto objects = BitmapObjects(imported.doc);
        // Objects and layers are paired by index below, so the counts must agree first.
        ASSERT_EQ(objects.size(), pixelLayers.size());
        const QndRecord& pageSize = *imported.doc.WithTag(45).at(0);
        // Page sizes are in millipoints, 72000 to the inch: 600 pixels on a page 144000 wide give
        // 300 pixels per inch.
        const double resolution = width * 72000.0 / static_cast<double>(pageSize.Int("width"));
        const double verticalResolution =
            height * 72000.0 / static_cast<double>(pageSize.Int("height"));
        for (size_t i = 0; i < objects.size(); ++i) {
            const RefLayer& l = *pixelLayers[i].layer;
            SCOPED_TRACE("layer " + Utf16ToUtf8(l.name));
            const BitmapObject& o = objects[i];
            if (asObjects) {
                EXPECT_EQ(o.name, l.name);
                EXPECT_EQ(o.groups, pixelLayers[i].groups);
                // Only the layer's own flag is compared here; hiding that comes from a group is
                // left out.
                EXPECT_EQ(o.hidden, (l.flags & 2) != 0);
            } else {
                EXPECT_TRUE(o.groups.empty());
                std::u16string wholeName;
                for (const auto& g : pixelLayers[i].groups) {
                    // Without group objects the path becomes part of the layer name: groups A and
                    // B around "c" give "A\B\c".
                    wholeName += g + u"\\";
                }
                wholeName += l.name;
                bool found = false;
                for (const QndRecord* details : imported.doc.WithTag(48)) {
                    // Names may repeat, so every record 48 with this name is checked, not just the
                    // first.
                    if (details->Text("name") == wholeName) {
                        found = true;
                        const bool hidden = (l.flags & 2) != 0 || pixelLayers[i].hiddenByGroup;
                        EXPECT_EQ(details->Int("flags") & 1, hidden ? 0 : 1);
                    }
                }
                EXPECT_TRUE(found) << "no layer named " << Utf16ToUtf8(wholeName);
            }
            // Opacity: record 166 exactly when the layer is not opaque or not normal.
            if (l.opacity < 255 || l.blendKey != "norm") {
                ASSERT_TRUE(o.transparencyAmount.has_value());
                // The record holds transparency, not opacity: opacity 204 gives 51. An opaque
                // layer with another blend mode still has the record, with 0.
                EXPECT_EQ(*o.transparencyAmount, 255 - l.opacity);
            } else {
                EXPECT_FALSE(o.transparencyAmount.has_value());
            }
            // Rectangle, in millipoints up from the bottom of the page. The vertical scale is
            // the horizontal resolution's or the page height's (the page writer decides).
            const auto x = [&](int32_t p) { return std::trunc(p * 72000.0 / resolution); };
            const auto nearY = [&](int64_t got, int32_t p) {
                // Rows are counted up from the bottom edge: on a page 400 rows high, row 100 lies
                // 300 rows up, which is 72000 millipoints at 300 per inch. The cast keeps the
                // subtraction signed when p is negative or below the page.
                const double rows = static_cast<int32_t>(height) - p;
                return std::abs(got - std::trunc(rows * 72000.0 / resolution)) <= 2 ||
                       std::abs(got - std::trunc(rows * 72000.0 / verticalResolution)) <= 2;
            };
            EXPECT_NEAR(o.object->Int("topLeftX"), x(l.left), 2);
            EXPECT_NEAR(o.object->Int("bottomRightX"), x(l.right), 2);
            EXPECT_TRUE(nearY(o.object->Int("topLeftY"), l.top)) << o.object->DumpLine();
            EXPECT_TRUE(nearY(o.object->Int("bottomRightY"), l.bottom)) << o.object->DumpLine();
            // Pixels: the colour channels (or the grey one) and the transparency channel.
            ASSERT_NE(o.image, nullptr);
            // The planes are indexed with the image's size below, so a different size must stop
            // the test here.
            ASSERT_EQ(o.image->width, static_cast<uint32_t>(l.Width()));
            ASSERT_EQ(o.image->height, static_cast<uint32_t>(l.Height()));
            // Without a channel 1 the layer is grey, and its single plane stands for all three
            // colours.
            const bool grey = l.planes.count(1) == 0;
            const Bytes& red = l.planes.at(0);
            const Bytes& green = grey ? red : l.planes.at(1);
            const Bytes& blue = grey ? red : l.planes.at(2);
            const Bytes* alpha = l.planes.count(-1) ? &l.planes.at(-1) : nullptr;
            // The layer builder writes the transparency channel inverted unless the page's
            // first layer with pixels has an 8-bit bitmap.
            const auto firstWithPixels =
                std::find_if(layers.begin(), layers.end(), [](const RefLayer& r) {
                    return r.Width() > 0 && r.Height() > 0 && r.planes.count(0) != 0;
                });
            const bool firstIsGrey =
                firstWithPixels != layers.end() && firstWithPixels->planes.count(1) == 0;
            const auto alphaOf = [&](size_t k) {
                // Called only when alpha is not null. A stored 200 is expected as 55, or as 200
                // when the first layer with pixels is grey.
                return static_cast<uint8_t>(firstIsGrey ? (*alpha)[k] : 255 - (*alpha)[k]);
            };
            // At most five differing pixels are reported per layer, so a wholly wrong image does
            // not flood the log.
            int mismatches = 0;
            for (uint32_t py = 0; py < o.image->height && mismatches < 5; ++py) {
                for (uint32_t px = 0; px < o.image->width && mismatches < 5; ++px) {
                    const size_t k = py * o.image->width + px;
                    const Bytes want = {red[k], green[k], blue[k],
                                        alpha ? alphaOf(k) : uint8_t{255}};
                    const Bytes got = o.image->Pixel(px, py);
                    if (got != want) {
                        ++mismatches;
                        ADD_FAILURE() << "pixel (" << px << ", " << py << "): got " << int{got[0]}
                                      << "," << int{got[1]} << "," << int{got[2]} << ","
                                      << int{got[3]} << " want " << int{want[0]} << ","
                                      << int{want[1]} << "," << int{want[2]} << "," << int{want[3]};
                    }
                }
            }
        }
    }
}

std::string TestName(const ::testing::TestParamInfo<Row>& info) {
    return rgtest::CorpusTestName(info.param.path);
}

// LayeredRows() runs while the tests are being registered, before any fixture exists.
INSTANTIATE_TEST_SUITE_P(Manifest, LayeredCorpus, ::testing::ValuesIn(LayeredRows()), TestName);

}  // namespace
