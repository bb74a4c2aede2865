/*
 * Builds the bytes of Photoshop layer data, image resources and legacy type blocks in either byte
 * order, and describes imported layer records as text. PsdWriter holds the byte order and the
 * growing buffer; blocks are functions that get the byte order only when they are written.
 * WriteLayerBlock encodes the channels, writes the records and then the channel data, and
 * WriteLayeredTiff attaches the result to a TIFF page. Several stored counts and lengths can be
 * overridden, so a fixture can claim something other than what it holds.
 */
#include "support/psd_builder.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace rgtest {

namespace {

// Limits that keep a fixture small whatever a test's counts claim.
constexpr int64_t kMaxPaddingUnits = 1 << 16;
// 16,777,216 pixels: a 4096 by 4096 channel is still encoded, one more pixel is refused.
constexpr size_t kMaxEncodedPixels = size_t{1} << 24;

}  // namespace

// Emits the low `bytes` bytes of the value. For 0x0102 in two bytes the shifts are 8, 0 in
// big-endian order (01 02) and 0, 8 in little-endian order (02 01).
void PsdWriter::Number(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = m_littleEndian ? 8 * i : 8 * (bytes - 1 - i);
        m_bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Goes through the bit pattern so that the eight bytes follow the writer's order, not the
// machine's.
void PsdWriter::Double(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Number(bits, 8);
}

// In little-endian data a key is stored like a 32-bit number, its characters reversed: "8BIM"
// becomes "MIB8". Any length but four throws, as it would shift everything after it.
void PsdWriter::Key(const std::string& key) {
    if (key.size() != 4) {
        throw std::invalid_argument("psd_builder: keys have four characters: " + key);
    }
    std::string stored = key;
    if (m_littleEndian) {
        std::reverse(stored.begin(), stored.end());
    }
    Bytes(stored.data(), 4);
}

void PsdWriter::Bytes(const std::vector<uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void PsdWriter::Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

// A length byte and the text, with no terminator or padding. Callers pad for themselves because
// the rule differs: to 4 in a layer record, to 2 in an image resource, not at all in a legacy
// face.
void PsdWriter::Pascal(const std::string& text) {
    U8(static_cast<uint8_t>(text.size()));
    Bytes(text.data(), text.size());
}

// Aligns the size of the whole buffer, not of the last item, so it fits a structure only when that
// structure began on the same multiple.
void PsdWriter::Pad(size_t multiple) {
    while (m_bytes.size() % multiple != 0) {
        m_bytes.push_back(0);
    }
}

// Overwrites four bytes that must already have been written at `at`. The temporary writer gives
// them this writer's byte order.
void PsdWriter::PatchU32(size_t at, uint32_t value) {
    PsdWriter number(m_littleEndian);
    number.U32(value);
    std::copy(number.m_bytes.begin(), number.m_bytes.end(), m_bytes.begin() + at);
}

// The bytes are the same in both byte orders, so the caller must supply them in the right one; the
// key and length around them still follow the document's.
PsdBlock RawBlock(const std::string& key, std::vector<uint8_t> bytes) {
    return PsdBlock{key, [bytes](bool) { return bytes; }};
}

PsdBlock SectionBlock(uint32_t type, bool withBlendKey) {
    return PsdBlock{"lsct", [type, withBlendKey](bool littleEndian) {
                        PsdWriter w(littleEndian);
                        w.U32(type);
                        if (withBlendKey) {
                            w.Key("8BIM");
                            w.Key("pass");
                        }
                        return w.Data();
                    }};
}

// The count is that of the name's units, without the zero unit that pads an odd name: "abc" stores
// 3 and takes 4 + 6 + 2 = 12 bytes.
PsdBlock UnicodeNameBlock(const std::u16string& name) {
    return PsdBlock{"luni", [name](bool littleEndian) {
                        PsdWriter w(littleEndian);
                        w.U32(static_cast<uint32_t>(name.size()));
                        for (char16_t unit : name) {
                            w.U16(unit);
                        }
                        if (name.size() % 2 != 0) {
                            w.U16(0);
                        }
                        return w.Data();
                    }};
}

// Alternates between repeat runs and literal stretches, both at most 128 bytes long. The bytes 5 5
// 5 7 8 become 254 5 for the run, then 1 7 8 for the two literals.
std::vector<uint8_t> PackBits(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 128 && data[i + run] == data[i]) {
            ++run;
        }
        if (run >= 2) {
            // A repeat is stored as 257 minus its length: 2 gives 255 and 128 gives 129, so the
            // value stays clear of 128 and of the literal counts 0 to 127.
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        size_t literal = 1;
        // A literal stretch ends just before two equal bytes, leaving them for the next pass to
        // pack as a run. The first byte needs no test, since the run search has already found that
        // it differs from its successor.
        while (i + literal < size && literal < 128 &&
               !(i + literal + 1 < size && data[i + literal] == data[i + literal + 1])) {
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), data + i, data + i + literal);
        i += literal;
    }
    return out;
}

std::vector<uint8_t> EncodeChannel(const PsdChannel& channel, int32_t width, int32_t height,
                                   bool littleEndian) {
    // Stored data is used as it stands, compression word included, and skips the size limit below.
    if (channel.stored) {
        return *channel.stored;
    }
    PsdWriter w(littleEndian);
    w.U16(channel.compression);
    std::vector<uint8_t> pixels = channel.pixels;
    // A negative or zero side counts as 0, so an inverted rectangle yields no pixels instead of a
    // huge size after the cast.
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 0;
    const size_t columns = width > 0 ? static_cast<size_t>(width) : 0;
    // A huge rectangle would be written out pixel by pixel: such a channel gives its bytes.
    if (rows * columns > kMaxEncodedPixels) {
        throw std::invalid_argument("psd_builder: a channel this large needs `stored` data");
    }
    // Missing pixels become 0 and surplus ones are cut, so a test may give fewer than the
    // rectangle needs.
    pixels.resize(rows * columns, 0);
    // The lengths of all rows come before the first row's data, hence the rows are packed ahead of
    // writing. Any compression value other than 1 is stored as given but followed by plain pixels.
    if (channel.compression == 1) {
        std::vector<std::vector<uint8_t>> packed;
        for (size_t r = 0; r < rows; ++r) {
            packed.push_back(PackBits(pixels.data() + r * columns, columns));
        }
        for (const auto& row : packed) {
            w.U16(static_cast<uint16_t>(row.size()));
        }
        for (const auto& row : packed) {
            w.Bytes(row);
        }
    } else {
        w.Bytes(pixels);
    }
    return w.Data();
}

namespace {

// The stored length is that of the data alone; padding comes after it and is not counted. A block
// without a data function is written with length 0.
void WriteBlock(PsdWriter& w, const PsdBlock& block, bool padded) {
    const std::vector<uint8_t> data =
        block.data ? block.data(w.LittleEndian()) : std::vector<uint8_t>{};
    w.Key(block.signature);
    w.Key(block.key);
    w.U32(static_cast<uint32_t>(data.size()));
    w.Bytes(data);
    if (padded) {
        w.Pad(4);
    }
}

// `channelData` must hold one entry per channel, in channel order. The record stores just the
// lengths; the data itself follows after the last record.
void WriteRecord(PsdWriter& w, const PsdLayer& layer,
                 const std::vector<std::vector<uint8_t>>& channelData) {
    w.I32(layer.rect.top);
    w.I32(layer.rect.left);
    w.I32(layer.rect.bottom);
    w.I32(layer.rect.right);
    w.U16(static_cast<uint16_t>(layer.channels.size()));
    for (size_t c = 0; c < layer.channels.size(); ++c) {
        w.I16(layer.channels[c].id);
        w.U32(layer.channels[c].declaredLength.value_or(
            static_cast<uint32_t>(channelData[c].size())));
    }
    w.Key(layer.blendSignature);
    w.Key(layer.blendKey);
    w.U8(layer.opacity);
    w.U8(layer.clipping);
    w.U8(layer.flags);
    w.U8(0);

    // Collected in a writer of its own because its length precedes it.
    PsdWriter extra(w.LittleEndian());
    if (layer.maskRect) {
        // The 20 bytes are four 4-byte edges, two single bytes and a final 2-byte zero.
        extra.U32(20);
        extra.I32(layer.maskRect->top);
        extra.I32(layer.maskRect->left);
        extra.I32(layer.maskRect->bottom);
        extra.I32(layer.maskRect->right);
        extra.U8(0);  // default colour
        extra.U8(0);  // flags
        extra.U16(0);
    } else {
        extra.U32(layer.shortMaskBytes);
        extra.Bytes(std::vector<uint8_t>(layer.shortMaskBytes, 0));
    }
    extra.U32(layer.blendingRangeBytes);
    extra.Bytes(std::vector<uint8_t>(layer.blendingRangeBytes, 0xFF));
    extra.Pascal(layer.name);
    // The padding counts the length byte and the name, independent of what stands before them:
    // "Older" takes 6 bytes and gets 2 zeros.
    for (size_t written = layer.name.size() + 1; written % 4 != 0; ++written) {
        extra.U8(0);
    }
    for (const PsdBlock& block : layer.blocks) {
        WriteBlock(extra, block, false);
    }
    std::vector<uint8_t>& extraData = extra.Data();
    // A smaller extraLength really cuts the data. A larger one changes only the stored number, so
    // the record claims more than it has.
    if (layer.extraLength && *layer.extraLength < extraData.size()) {
        extraData.resize(*layer.extraLength);
    }
    w.U32(layer.extraLength.value_or(static_cast<uint32_t>(extraData.size())));
    w.Bytes(extraData);
}

}  // namespace

std::vector<uint8_t> WriteLayerBlock(const PsdDocument& document, bool littleEndian) {
    static const char kHeader[] = "Adobe Photoshop Document Data Block";
    PsdWriter w(littleEndian);
    // 35 characters and the NUL make 36 bytes, a multiple of 4, so padding the whole buffer to 4
    // also aligns the blocks counted from the end of this header.
    w.Bytes(kHeader, sizeof kHeader);  // with its NUL

    if (document.tagged) {
        for (const PsdBlock& block : document.leadingBlocks) {
            WriteBlock(w, block, true);
        }
        w.Key("8BIM");
        w.Key("Layr");
    }
    // The length is not known yet: a zero holds its place until PatchU32 fills it in.
    const size_t lengthAt = w.Size();
    w.U32(0);
    const int16_t count = static_cast<int16_t>(document.layers.size());
    // storedCount wins over the real count. Otherwise negativeCount flips the sign, so four layers
    // are stored as -4.
    w.I16(document.storedCount.value_or(document.negativeCount ? static_cast<int16_t>(-count)
                                                               : count));
    std::vector<std::vector<std::vector<uint8_t>>> channelData;
    for (const PsdLayer& layer : document.layers) {
        std::vector<std::vector<uint8_t>> data;
        for (const PsdChannel& channel : layer.channels) {
            // Channel -2 is sized by the mask's rectangle, but only if the layer has one; without
            // it the layer's own rectangle applies.
            const bool mask = channel.id == -2 && layer.maskRect;
            const PsdRect& rect = mask ? *layer.maskRect : layer.rect;
            data.push_back(EncodeChannel(channel, rect.Width(), rect.Height(), littleEndian));
        }
        channelData.push_back(std::move(data));
    }
    for (size_t i = 0; i < document.layers.size(); ++i) {
        WriteRecord(w, document.layers[i], channelData[i]);
    }
    for (const auto& layer : channelData) {
        for (const auto& data : layer) {
            w.Bytes(data);
        }
    }
    // Excludes the length field itself and the padding added below. That padding follows the real
    // size even when infoLength stores another number.
    const size_t infoLength = w.Size() - lengthAt - 4;
    w.PatchU32(lengthAt, document.infoLength.value_or(static_cast<uint32_t>(infoLength)));
    // The reader finds what follows L rounded up to 4 bytes after the length field.
    while ((w.Size() - lengthAt - 4) % 4 != 0) {
        w.U8(0);
    }

    // A tagged document carries the mask as an LMsk block, an untagged one as a bare length and
    // bytes. In the untagged form the length must be there, even as zero, before any document
    // blocks, or the first block's signature would stand in its place.
    if (document.globalMask) {
        if (document.tagged) {
            WriteBlock(w, RawBlock("LMsk", *document.globalMask), true);
        } else {
            w.U32(static_cast<uint32_t>(document.globalMask->size()));
            w.Bytes(*document.globalMask);
        }
    } else if (!document.tagged && !document.documentBlocks.empty()) {
        w.U32(0);  // an empty global layer mask
    }
    for (const PsdBlock& block : document.documentBlocks) {
        WriteBlock(w, block, true);
    }
    return w.Data();
}

// Written big-endian whatever the order of the TIFF. Name and data are each padded to an even
// size, and the stored size leaves the pad out; an empty name takes two bytes.
std::vector<uint8_t> WriteImageResources(const std::vector<PsdResource>& resources) {
    PsdWriter w(false);
    for (const PsdResource& resource : resources) {
        w.Key(resource.signature);
        w.U16(resource.id);
        w.Pascal(resource.name);
        w.Pad(2);
        w.U32(static_cast<uint32_t>(resource.data.size()));
        w.Bytes(resource.data);
        w.Pad(2);
    }
    return w.Data();
}

// The resolution is a 16.16 fixed-point number written as two halves: 72 gives 0x00480000, the
// same bytes as FixedResolutionResource with 72 << 16.
PsdResource ResolutionResource(uint16_t ppi) {
    PsdWriter w(false);
    w.U16(ppi);
    w.U16(0);
    w.U16(1);  // pixels per inch
    w.U16(1);  // width in inches
    w.U16(ppi);
    w.U16(0);
    w.U16(1);
    w.U16(1);
    return PsdResource{1005, "", w.Data()};
}

PsdResource FixedResolutionResource(uint32_t horizontal, uint32_t vertical) {
    PsdWriter w(false);
    w.U32(horizontal);
    w.U16(1);
    w.U16(1);
    w.U32(vertical);
    w.U16(1);
    w.U16(1);
    return PsdResource{1005, "", w.Data()};
}

// Two zero bytes per layer, so all layers share group id 0; four layers give 8 bytes.
PsdResource LayerGroupIdsResource(uint16_t count) {
    return PsdResource{1026, "", std::vector<uint8_t>(size_t{count} * 2, 0)};
}

std::vector<uint8_t> WriteLegacyTypeTool(const LegacyTypeText& typeText, bool littleEndian) {
    PsdWriter w(littleEndian);
    w.U16(typeText.version);
    for (double value : typeText.matrix) {
        w.Double(value);
    }
    w.U16(typeText.fontVersion);
    w.U16(static_cast<uint16_t>(typeText.faces.size()));
    for (const LegacyTypeFace& face : typeText.faces) {
        w.U16(face.mark);
        w.U32(0);  // font type
        w.Pascal(face.fontName);
        w.Pascal(face.secondName);
        w.Pascal(face.styleName);
        w.U16(0);  // script
        w.U32(static_cast<uint32_t>(face.designVector.size()));
        for (uint32_t value : face.designVector) {
            w.U32(value);
        }
    }
    w.U16(static_cast<uint16_t>(typeText.styles.size()));
    for (const LegacyTypeStyle& style : typeText.styles) {
        w.U16(style.mark);
        w.U16(style.faceMark);
        w.U16(style.sizeInteger);
        w.U16(style.sizeFraction);
        w.I32(style.tracking);
        w.I32(style.kerning);
        w.I32(style.leading);
        w.I32(style.baselineShift);
        w.U8(style.autoKern);
        w.U8(0);  // rotation
    }
    // Inverts the relation units = 2 * items + characters - 2, used again below. Five units with
    // one item give 5 characters; seven units with two items also give 5. The result is held at 0
    // when there are too few units.
    const int64_t fitting =
        static_cast<int64_t>(typeText.units.size()) + 2 - 2 * int64_t{typeText.itemCount};
    const uint32_t characters =
        typeText.characterCount.value_or(static_cast<uint32_t>(std::max<int64_t>(fitting, 0)));
    w.U16(0);      // type
    w.U32(65536);  // scaling factor
    w.U32(characters);
    w.I32(typeText.horizontal);
    w.I32(typeText.vertical);
    w.U32(0);
    w.U32(0);
    w.U16(typeText.itemCount);
    w.U32(characters);  // the first item's character count
    w.U16(0);           // orientation
    w.U16(0);           // alignment
    // Computed in 64 bits: no items and no characters give -2, and the loop then writes nothing.
    // unitsWritten replaces the result without touching the stored counts.
    const int64_t unitCount = typeText.unitsWritten
                                  ? int64_t{*typeText.unitsWritten}
                                  : 2 * int64_t{typeText.itemCount} + characters - 2;
    // A stored count far beyond the given units would write gigabytes of padding: a test
    // that claims more units than it holds says how many are written.
    if (unitCount > static_cast<int64_t>(typeText.units.size()) + kMaxPaddingUnits) {
        throw std::invalid_argument(
            "psd_builder: a character count far beyond the units needs unitsWritten");
    }
    for (int64_t i = 0; i < unitCount; ++i) {
        // Past the given units the filler is a space with style mark 0. A smaller unitsWritten
        // cuts the given units short.
        const LegacyTypeUnit unit = static_cast<size_t>(i) < typeText.units.size()
                                        ? typeText.units[static_cast<size_t>(i)]
                                        : LegacyTypeUnit{0x20, 0};
        w.U16(unit.character);
        w.U16(unit.styleMark);
    }
    w.U16(typeText.colourSpace);
    for (uint16_t component : typeText.colour) {
        w.U16(component);
    }
    w.U8(1);  // anti-aliasing
    return w.Data();
}

// The lambda keeps its own copy of the text, so the block can be written after the caller's
// LegacyTypeText is gone.
PsdBlock LegacyTypeBlock(const LegacyTypeText& typeText) {
    return PsdBlock{"tySh", [typeText](bool littleEndian) {
                        return WriteLegacyTypeTool(typeText, littleEndian);
                    }};
}

// The page is a copy, so the caller's tags stay unchanged. The layer block must already be in the
// byte order passed here, as its bytes are attached as they are.
std::vector<uint8_t> WriteLayeredTiff(TiffPage page, const std::vector<uint8_t>& resources,
                                      const std::vector<uint8_t>& layerBlock, bool bigEndian) {
    page.rawTags.push_back(RawTiffTag{34377, resources});
    page.rawTags.push_back(RawTiffTag{37724, layerBlock});
    return WriteTiff({page}, bigEndian);
}

namespace {

// FNV-1a, enough to tell two blocks apart in a description.
uint64_t Digest(const uint8_t* data, uint64_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (uint64_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
    }
    return hash;
}

void DescribeDib(std::ostringstream& out, const char* what, const DIB* dib) {
    out << " " << what << "=";
    if (dib == nullptr) {
        out << "none";
        return;
    }
    // Header, four bytes per colour table entry and biSizeImage, so biSizeImage must hold the true
    // size of the pixels. The sum is made in 64 bits to keep it from wrapping.
    const uint64_t size = uint64_t{dib->biSize} + 4 * uint64_t{dib->biClrUsed} + dib->biSizeImage;
    out << dib->biWidth << "x" << dib->biHeight << "x" << dib->biBitCount << "/" << dib->biClrUsed
        << "#" << std::hex << Digest(reinterpret_cast<const uint8_t*>(dib), size) << std::dec;
}

}  // namespace

// Gives one line per record, with buffers reduced to size and digest, so that two imports can be
// compared as strings. Hex output stays on in a stream until changed, hence the std::dec after
// each hex value.
std::string DescribeLayerRecords(const LayerInfo* layers, uint32_t count) {
    std::ostringstream out;
    for (uint32_t i = 0; i < count; ++i) {
        const LayerInfo& l = layers[i];
        out << "[" << i << "] name=\"";
        for (const char16_t* c = l.name; *c != 0; ++c) {
            if (*c >= 0x20 && *c < 0x7F) {
                out << static_cast<char>(*c);
            } else {
                out << "\\u" << std::hex << static_cast<uint32_t>(*c) << std::dec;
            }
        }
        out << "\" doc=" << l.docLeft << "," << l.docTop << "," << l.docWidth << "," << l.docHeight
            << " rect=" << l.layerLeft << "," << l.layerTop << "," << l.layerRight << ","
            << l.layerBottom << " opacity=" << l.opacity << " blend=" << l.blendMode
            << " kind=" << l.layerKind << " section=" << l.sectionType
            << " hidden=" << int{l.hidden} << " flat=" << int{l.flatPage} << " dpi=" << l.dpi
            << " typeToolBlock=" << int{l.hasTypeToolBlock};
        DescribeDib(out, "colour", l.colourDib);
        DescribeDib(out, "alpha", l.alphaDib);
        out << " tySh=" << l.typeToolSize << "#" << std::hex
            << (l.typeToolData ? Digest(l.typeToolData, l.typeToolSize) : 0) << std::dec
            << " txt2=" << l.txt2Size << "#" << std::hex
            << (l.txt2Data ? Digest(l.txt2Data, l.txt2Size) : 0) << std::dec;
        const LegacyTextBlock& t = l.legacyText;
        out << " legacy=" << t.anchorX << "," << t.anchorY << " m=" << t.matrixXX << ","
            << t.matrixXY << "," << t.matrixTX << "," << t.matrixYX << "," << t.matrixYY << ","
            << t.matrixTY << " runs=" << t.runCount;
        // The count has been printed already, so a null run array shows as a count with no runs
        // after it.
        for (uint32_t r = 0; r < t.runCount && t.runs != nullptr; ++r) {
            const LegacyTextRun& run = t.runs[r];
            out << " {" << run.runKind << " " << run.charCode << " " << run.leading << " "
                << int{run.italic} << " " << run.fontSize << " " << run.weight << " " << run.kerning
                << " " << int{run.autoKern} << " '" << run.faceName << "' " << run.baselineShift
                << " " << run.tracking << " " << int{run.colourRed} << "," << int{run.colourGreen}
                << "," << int{run.colourBlue} << "}";
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace rgtest
