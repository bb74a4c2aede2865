/*
 * Turns a record's raw payload into named fields, driven by one static table keyed by tag number.
 * A caller finds the rule for a tag and runs its decode function over a cursor on the payload; the
 * decoder reads in stored order, so the order of its calls is the layout itself. The cursor's
 * position is the state those reads share, and a read that runs short throws instead of returning
 * a partial value. Decoders of fixed-size records do not look for leftover bytes; the table's
 * fixedSize states their length.
 */
#include "host/qnd_reader/qnd_reader_catalogue.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Payload cursor

void QndPayloadCursor::Need(size_t bytes, const char* what) const {
    // Compares with the bytes left instead of adding to the position, so a huge count cannot wrap
    // around. The position only moves after this check has passed, which keeps Left() from going
    // below zero.
    if (Left() < bytes) {
        throw QndPayloadFault(std::string(what) + ": needs " + std::to_string(bytes) +
                              " bytes at payload offset " + std::to_string(position_) + ", " +
                              std::to_string(Left()) + " left");
    }
}

// Puts the lowest byte first: 34 12 read as two bytes gives 0x1234. The count may be at most 8,
// the width of the result; the position stays put when the check throws.
uint64_t QndPayloadCursor::Unsigned(size_t bytes, const char* what) {
    Need(bytes, what);
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // The cast comes before the shift because a plain uint8_t would be promoted to int, too
        // narrow for the higher bytes.
        value |= static_cast<uint64_t>(payload_[position_ + i]) << (8 * i);
    }
    position_ += bytes;
    return value;
}

// Narrowing to 32 bits before widening is what carries the sign: FF FF FF FF becomes -1, not
// 4294967295.
int64_t QndPayloadCursor::Signed32(const char* what) {
    return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4, what)));
}

// Takes exactly count bytes with no terminator; zero bytes stay in the text and nothing checks
// that the bytes are ASCII.
std::string QndPayloadCursor::AsciiFixed(size_t count, const char* what) {
    Need(count, what);
    std::string text(payload_.begin() + static_cast<std::ptrdiff_t>(position_),
                     payload_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    return text;
}

// The closing zero is consumed but not returned, so the next read starts just after it. An empty
// text is a single zero byte.
std::string QndPayloadCursor::AsciiZ(const char* what) {
    std::string text;
    for (;;) {
        // The joined message lives until the end of this statement, so the pointer stays valid
        // while Need runs.
        Need(1, (std::string(what) + " (unterminated text)").c_str());
        const uint8_t byte = payload_[position_++];
        if (byte == 0) {
            return text;
        }
        text.push_back(static_cast<char>(byte));
    }
}

// Stops at a zero unit, not a zero byte, since ordinary Latin letters have a zero high byte.
// Surrogates are passed on unpaired or not; a lone last byte fails in Unsigned.
std::u16string QndPayloadCursor::WideZ(const char* what) {
    std::u16string text;
    for (;;) {
        const auto unit = static_cast<char16_t>(
            Unsigned(2, (std::string(what) + " (unterminated UTF-16 text)").c_str()));
        if (unit == 0) {
            return text;
        }
        text.push_back(unit);
    }
}

// For text whose end is the end of the payload. A zero unit here is part of the text, and no bytes
// left gives an empty string.
std::u16string QndPayloadCursor::WideRest(const char* what) {
    // Checked up front so that the fault reports the full byte count, not the last odd byte.
    if (Left() % 2 != 0) {
        throw QndPayloadFault(std::string(what) + ": odd byte count " + std::to_string(Left()) +
                              " for UTF-16 units");
    }
    std::u16string text;
    while (Left() > 0) {
        text.push_back(static_cast<char16_t>(Unsigned(2, what)));
    }
    return text;
}

// Returns a copy, so the field stays valid after the payload that the cursor refers to is gone.
std::vector<uint8_t> QndPayloadCursor::Bytes(size_t count, const char* what) {
    Need(count, what);
    std::vector<uint8_t> bytes(payload_.begin() + static_cast<std::ptrdiff_t>(position_),
                               payload_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    return bytes;
}

// Cannot run short, as it asks for exactly what is left; at the end of the payload it returns an
// empty vector.
std::vector<uint8_t> QndPayloadCursor::Rest() {
    return Bytes(Left(), "rest");
}

// Called by decoders that end in a field of variable layout, where no fixed size could reveal
// surplus bytes.
void QndPayloadCursor::ExpectEnd(const char* what) const {
    if (Left() != 0) {
        throw QndPayloadFault(std::string(what) + ": " + std::to_string(Left()) +
                              " bytes after the last field");
    }
}

// ---------------------------------------------------------------------------------------------
// Decoders

namespace {

using Fields = std::vector<QndField>;

// The name serves both as the field's name and as the text of the fault. An unsigned value of up
// to four bytes fits int64_t, so the casts in these helpers lose nothing.
void U8(QndPayloadCursor& c, Fields& f, const char* name) {
    f.push_back({name, static_cast<int64_t>(c.Unsigned(1, name))});
}
void U16(QndPayloadCursor& c, Fields& f, const char* name) {
    f.push_back({name, static_cast<int64_t>(c.Unsigned(2, name))});
}
void U32(QndPayloadCursor& c, Fields& f, const char* name) {
    f.push_back({name, static_cast<int64_t>(c.Unsigned(4, name))});
}
void I32(QndPayloadCursor& c, Fields& f, const char* name) {
    f.push_back({name, c.Signed32(name)});
}

// Gives tags without fields a callable decoder, so callers need no null check on a rule's decode
// pointer.
void DecodeNothing(QndPayloadCursor&, Fields&) {}

// Three fixed bytes, three 32-bit numbers and three zero-ended texts: the shortest valid header is
// 3 + 12 + 3 = 18 bytes.
void DecodeFileHeader(QndPayloadCursor& c, Fields& f) {
    f.push_back({"type", c.AsciiFixed(3, "type")});
    U32(c, f, "version");
    U32(c, f, "value1");
    U32(c, f, "value2");
    f.push_back({"producer", c.AsciiZ("producer")});
    f.push_back({"producerVersion", c.AsciiZ("producerVersion")});
    f.push_back({"extra", c.AsciiZ("extra")});
    c.ExpectEnd("file header");
}

// Four 32-bit values and one byte make the 17 bytes given in the table.
void DecodePageSize(QndPayloadCursor& c, Fields& f) {
    U32(c, f, "width");
    U32(c, f, "height");
    U32(c, f, "value1");
    U32(c, f, "value2");
    U8(c, f, "value3");
}

void DecodeLayerDetails(QndPayloadCursor& c, Fields& f) {
    U8(c, f, "flags");
    f.push_back({"name", c.WideZ("name")});
    c.ExpectEnd("layer details");
}

void DecodeColourRGB(QndPayloadCursor& c, Fields& f) {
    U8(c, f, "red");
    U8(c, f, "green");
    U8(c, f, "blue");
}

// Five bytes, six 32-bit values and one 16-bit value: 5 + 24 + 2 = 31, the size in the table.
void DecodeColourComponents(QndPayloadCursor& c, Fields& f) {
    U8(c, f, "red");
    U8(c, f, "green");
    U8(c, f, "blue");
    U8(c, f, "model");
    U8(c, f, "value1");
    U32(c, f, "value2");
    U32(c, f, "value3");
    U32(c, f, "component1");
    U32(c, f, "component2");
    U32(c, f, "component3");
    U32(c, f, "component4");
    U16(c, f, "value4");
}

// The name's zero unit marks where the picture starts; everything after it is taken as PNG data.
// The picture is not decoded or checked here, so even an empty one passes.
void DecodeBitmapPng(QndPayloadCursor& c, Fields& f) {
    f.push_back({"name", c.WideZ("name")});
    f.push_back({"png", c.Rest()});
}

void DecodeDocumentExtent(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "x");
    I32(c, f, "y");
    I32(c, f, "width");
    I32(c, f, "height");
}

void DecodeTwoRefs(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "ref1");
    I32(c, f, "ref2");
}

void DecodeColourU32(QndPayloadCursor& c, Fields& f) {
    // Stored unsigned; read signed so that the "none" value FF FF FF FF shows as -1.
    I32(c, f, "colour");
}

// Reads the same bytes as DecodeColourU32; the two tags differ in their reference rules. Tag 150
// accepts 0 and -1 as no colour, while tag 151 lists no such values.
void DecodeColourRef(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "colour");
}

void DecodeValue32(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "value");
}

// The unsigned twin of DecodeValue32: FF FF FF FF is 4294967295 here and -1 there.
void DecodeUValue32(QndPayloadCursor& c, Fields& f) {
    U32(c, f, "value");
}

void DecodeTransparency(QndPayloadCursor& c, Fields& f) {
    U8(c, f, "amount");
    U8(c, f, "type");
}

void DecodeByteValue(QndPayloadCursor& c, Fields& f) {
    U8(c, f, "value");
}

// The key must match exactly, including case, and is tested before the value is read. Any other
// key is a fault, not an unknown property to skip.
void DecodeNamedProperty(QndPayloadCursor& c, Fields& f) {
    const std::u16string key = c.WideZ("key");
    if (key != u"Gallery\\Name") {
        throw QndPayloadFault("key is \"" + Utf16ToUtf8(key) + "\", not \"Gallery\\Name\"");
    }
    f.push_back({"key", key});
    f.push_back({"value", c.WideZ("value")});
    c.ExpectEnd("named property");
}

// Eight coordinates and the bitmap reference, 9 x 4 = 36 bytes. The names are listed in payload
// order, so reordering them would mislabel the corners.
void DecodeBitmapObject(QndPayloadCursor& c, Fields& f) {
    static const char* const kNames[] = {"topLeftX",    "topLeftY",     "topRightX",
                                         "topRightY",   "bottomRightX", "bottomRightY",
                                         "bottomLeftX", "bottomLeftY"};
    for (const char* name : kNames) {
        I32(c, f, name);
    }
    I32(c, f, "bitmap");
}

// The face is stored twice and both copies must agree unit for unit; a mismatch is reported before
// the ten panose bytes are read.
void DecodeFontDefinition(QndPayloadCursor& c, Fields& f) {
    const std::u16string face = c.WideZ("face");
    const std::u16string again = c.WideZ("face2");
    if (face != again) {
        throw QndPayloadFault("the two face names differ: \"" + Utf16ToUtf8(face) + "\" and \"" +
                              Utf16ToUtf8(again) + "\"");
    }
    f.push_back({"face", face});
    f.push_back({"face2", again});
    f.push_back({"panose", c.Bytes(10, "panose")});
    c.ExpectEnd("font definition");
}

void DecodeTextStory(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "x");
    I32(c, f, "y");
    I32(c, f, "value");
}

void DecodeTextStoryMatrix(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "a");
    I32(c, f, "b");
    I32(c, f, "c");
    I32(c, f, "d");
    I32(c, f, "x");
    I32(c, f, "y");
    I32(c, f, "value");
}

void DecodeTextStoryWidth(QndPayloadCursor& c, Fields& f) {
    U32(c, f, "width");
    U8(c, f, "area");
}

void DecodeTextString(QndPayloadCursor& c, Fields& f) {
    f.push_back({"text", c.WideRest("text")});
}

// Holds one UTF-16 unit, so half of a surrogate pair can arrive alone; the dump then shows U+FFFD.
// The field is called text, as in DecodeTextString.
void DecodeTextChar(QndPayloadCursor& c, Fields& f) {
    const auto unit = static_cast<char16_t>(c.Unsigned(2, "unit"));
    f.push_back({"text", std::u16string(1, unit)});
}

void DecodeKern(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "x");
    I32(c, f, "y");
}

void DecodeFontRef(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "font");
}

// The dump formats these as 16.16 values for tag 2914, matching on the field names used here.
void DecodeTwoFixed(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "value1");
    I32(c, f, "value2");
}

// 4 + 1 + 7 = 12 bytes; the reserved ones are kept as read, so they appear in a dump.
void DecodeRecord4115(QndPayloadCursor& c, Fields& f) {
    I32(c, f, "bitmap");
    U8(c, f, "value");
    f.push_back({"reserved", c.Bytes(7, "reserved")});
}

void DecodeProfile(QndPayloadCursor& c, Fields& f) {
    f.push_back({"profile", c.Rest()});
}

void DecodeVisibility(QndPayloadCursor& c, Fields& f) {
    U8(c, f, "flags");
}

// The record tags a colour reference may point to. Catalogue() copies this list when first called,
// so it must not be called from another source file's static initialisation, which may run before
// this list is filled.
const std::vector<uint32_t> kColourTags = {50, 51};

// Built on the first call and not changed afterwards, so pointers to its rules stay valid. A
// fixedSize must equal the sum of its decoder's reads, and a reference's field name must match the
// name the decoder gives that field.
const std::vector<QndTagRule>& Catalogue() {
    static const std::vector<QndTagRule> rules = {
        {0, "REC_CLOSE_LEVEL", 0, DecodeNothing, {}},
        {1, "REC_OPEN_LEVEL", 0, DecodeNothing, {}},
        {2, "REC_FILE_HEADER", -1, DecodeFileHeader, {}},
        {3, "REC_FILE_END", 0, DecodeNothing, {}},
        {40, nullptr, 0, DecodeNothing, {}},
        {41, nullptr, 0, DecodeNothing, {}},
        {42, "REC_FIRST_PAGE", 0, DecodeNothing, {}},
        {43, "REC_LAYER", 0, DecodeNothing, {}},
        {45, "REC_PAGE_SIZE", 17, DecodePageSize, {}},
        {48, "REC_LAYER_DETAILS", -1, DecodeLayerDetails, {}},
        {50, "REC_COLOUR_RGB", 3, DecodeColourRGB, {}},
        {51, "REC_COLOUR_COMPONENTS", 31, DecodeColourComponents, {}},
        {68, "REC_BITMAP_PNG", -1, DecodeBitmapPng, {}},
        {80, "REC_DOCUMENT_EXTENT", 16, DecodeDocumentExtent, {}},
        {87, nullptr, 8, DecodeTwoRefs, {}},
        {104, "REC_GROUP", 0, DecodeNothing, {}},
        {150, "REC_FILL_COLOUR_REF", 4, DecodeColourU32, {{"colour", kColourTags, {0, -1}}}},
        {151, nullptr, 4, DecodeColourRef, {{"colour", kColourTags, {}}}},
        {152, nullptr, 4, DecodeValue32, {}},
        {166, "REC_TRANSPARENCY", 2, DecodeTransparency, {}},
        {173, nullptr, 2, DecodeTransparency, {}},
        {174, nullptr, 1, DecodeByteValue, {}},
        {176, nullptr, 1, DecodeByteValue, {}},
        {189, "REC_NAMED_PROPERTY", -1, DecodeNamedProperty, {}},
        {190, nullptr, 0, DecodeNothing, {}},
        {193, nullptr, 0, DecodeNothing, {}},
        {198, "REC_BITMAP_OBJECT", 36, DecodeBitmapObject, {{"bitmap", {68}, {}}}},
        {2000, "REC_FONT_DEFINITION", -1, DecodeFontDefinition, {}},
        {2100, "REC_TEXT_STORY", 12, DecodeTextStory, {}},
        {2101, "REC_TEXT_STORY_MATRIX", 28, DecodeTextStoryMatrix, {}},
        {2150, "REC_TEXT_STORY_WIDTH", 5, DecodeTextStoryWidth, {}},
        {2200, "REC_TEXT_LINE", 0, DecodeNothing, {}},
        {2201, "REC_TEXT_STRING", -1, DecodeTextString, {}},
        {2202, "REC_TEXT_CHAR", 2, DecodeTextChar, {}},
        {2203, "REC_TEXT_LINE_END", 0, DecodeNothing, {}},
        {2204, "REC_TEXT_KERN", 8, DecodeKern, {}},
        {2901, "REC_TEXT_LEADING", 4, DecodeValue32, {}},
        {2903, nullptr, 0, DecodeNothing, {}},
        {2904, nullptr, 0, DecodeNothing, {}},
        {2905, nullptr, 0, DecodeNothing, {}},
        {2906, "REC_TEXT_FONT_SIZE", 4, DecodeUValue32, {}},
        // -1: the story's default font, for a style whose font has no definition.
        {2907, "REC_TEXT_FONT_REF", 4, DecodeFontRef, {{"font", {2000}, {-1}}}},
        {2908, "REC_TEXT_BOLD", 0, DecodeNothing, {}},
        {2910, "REC_TEXT_ITALIC", 0, DecodeNothing, {}},
        {2912, "REC_TEXT_UNDERLINE", 0, DecodeNothing, {}},
        {2914, nullptr, 8, DecodeTwoFixed, {}},
        {2916, "REC_TEXT_SUPERSCRIPT", 0, DecodeNothing, {}},
        {2917, "REC_TEXT_SUBSCRIPT", 0, DecodeNothing, {}},
        {2918, "REC_TEXT_TRACKING", 4, DecodeValue32, {}},
        {2919, "REC_TEXT_ASPECT", 4, DecodeValue32, {}},
        {2920, "REC_TEXT_BASELINE_SHIFT", 4, DecodeValue32, {}},
        {2921, "REC_TEXT_STRIKETHROUGH", 0, DecodeNothing, {}},
        {4115, nullptr, 12, DecodeRecord4115, {{"bitmap", {68}, {}}}},
        {4131, "REC_NEXT_PAGE", 0, DecodeNothing, {}},
        {4141, nullptr, 4, DecodeValue32, {}},
        {4151, "REC_COLOUR_PROFILE", -1, DecodeProfile, {}},
        {4190, "REC_VISIBILITY", 1, DecodeVisibility, {}},
        {4201, "REC_TEXT_START_INDENT", 4, DecodeValue32, {}},
        {4202, "REC_TEXT_FIRST_INDENT", 4, DecodeValue32, {}},
        {4203, "REC_TEXT_END_INDENT", 4, DecodeValue32, {}},
        {4205, nullptr, 4, DecodeValue32, {}},
        {4208, "REC_TEXT_SPACE_BEFORE", 4, DecodeValue32, {}},
        {4209, "REC_TEXT_SPACE_AFTER", 4, DecodeValue32, {}},
        {4211, nullptr, 0, DecodeNothing, {}},
        {4432, nullptr, 0, DecodeNothing, {}},
        {4504, nullptr, 0, DecodeNothing, {}},
        {4505, nullptr, 0, DecodeNothing, {}},
    };
    return rules;
}

}  // namespace

// A linear search, so the table need not be sorted; of two rules with the same tag only the first
// would be found. An unlisted tag, such as 44, gives null.
const QndTagRule* FindQndTagRule(uint32_t tag) {
    const auto& rules = Catalogue();
    const auto it = std::find_if(rules.begin(), rules.end(),
                                 [tag](const QndTagRule& rule) { return rule.tag == tag; });
    return it == rules.end() ? nullptr : &*it;
}

// Null has two meanings: the tag is not in the table, or it is there without a name, like 40.
// IsKnownQndTag tells them apart.
const char* QndTagName(uint32_t tag) {
    const QndTagRule* rule = FindQndTagRule(tag);
    return rule == nullptr ? nullptr : rule->name;
}

bool IsKnownQndTag(uint32_t tag) {
    return FindQndTagRule(tag) != nullptr;
}
