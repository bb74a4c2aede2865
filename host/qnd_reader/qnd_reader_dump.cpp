// Text form of records for dumps and failure messages.
#include <cstdio>
#include <sstream>

#include "host/qnd_reader/qnd_reader.h"

// Coded here rather than through the platform's code pages: the reader stands on its own.
std::string Utf16ToUtf8(const std::u16string& text) {
    // Works unit by unit and replaces what cannot be encoded, so the result is valid UTF-8 for any
    // input. Zero units are kept as zero bytes.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Wider than a UTF-16 unit, because a joined surrogate pair needs up to 21 bits.
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is used up here; without this step it would come round again as an
            // unpaired surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // unpaired surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // The shift binds tighter than the OR. U+00E9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Only joined pairs get this far; U+1F600 gives F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// Escapes control bytes so that a line break in a text, shown as \x0A, cannot split a record's
// dump line. Bytes from 0x80 up pass through, leaving UTF-8 intact; the unsigned loop variable
// keeps them from comparing as negative.
std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char ch : utf8) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", ch);
            out += escape;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// Up to 16 bytes are shown in full, longer data by its first 8 and an ellipsis, so 17 bytes show
// fewer than 16 do.
std::string FormatBytes(const std::vector<uint8_t>& bytes) {
    std::string out = "<" + std::to_string(bytes.size()) + " bytes";
    const size_t shown = bytes.size() <= 16 ? bytes.size() : 8;
    for (size_t i = 0; i < shown; ++i) {
        // Exactly a space, two digits and the terminator.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        out += hex;
    }
    if (shown < bytes.size()) {
        out += " ...";
    }
    return out + ">";
}

// The u prefix tells UTF-16 text from byte text. The last line takes whatever is left to be bytes;
// a new kind of value without its own branch would throw there.
std::string FormatValue(const QndValue& value) {
    if (const auto* number = std::get_if<int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* ascii = std::get_if<std::string>(&value)) {
        return Quote(*ascii);
    }
    if (const auto* wide = std::get_if<std::u16string>(&value)) {
        return "u" + Quote(Utf16ToUtf8(*wide));
    }
    return FormatBytes(std::get<std::vector<uint8_t>>(value));
}

// Fields that hold FIXED16 values (16.16): the story matrix's coefficients, aspect ratios.
bool IsFixed16Field(uint32_t tag, const std::string& name) {
    // The tag has to be tested too, since a name like value holds plain integers in other records.
    switch (tag) {
        case 2101:
            return name == "a" || name == "b" || name == "c" || name == "d";
        case 2914:
            return name == "value1" || name == "value2";
        case 2919:
            return name == "value";
        default:
            return false;
    }
}

// Prints the raw number first because the fraction is rounded to five digits: 98304 gives
// 98304(1.5).
std::string FormatFixed16(int64_t raw) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", static_cast<double>(raw) / 65536.0);
    return std::to_string(raw) + "(" + text + ")";
}

}  // namespace

std::string QndRecord::Name() const {
    const char* name = QndTagName(tag);
    return name != nullptr ? name : std::to_string(tag);
}

// Gives one line without a line break, indented two spaces per level. A colour record at depth 1
// could read "  #5 50 REC_COLOUR_RGB size=3 red=255 green=0 blue=0".
std::string QndRecord::DumpLine() const {
    std::ostringstream line;
    line << std::string(static_cast<size_t>(depth) * 2, ' ') << '#' << number << ' ' << tag;
    if (const char* name = QndTagName(tag)) {
        line << ' ' << name;
    }
    if (!payload.empty()) {
        line << " size=" << payload.size();
    }
    for (const QndField& field : fields) {
        line << ' ' << field.name << '=';
        const auto* number = std::get_if<int64_t>(&field.value);
        // The null test comes first, as only an integer field can be formatted as a fraction.
        if (number != nullptr && IsFixed16Field(tag, field.name)) {
            line << FormatFixed16(*number);
        } else if (field.name == "png" && image) {
            // With a decoded image its dimensions replace the bytes; without one the field is
            // printed like other byte data.
            line << "<PNG " << image->width << 'x' << image->height << ", "
                 << std::get<std::vector<uint8_t>>(field.value).size() << " bytes>";
        } else {
            line << FormatValue(field.value);
        }
    }
    return line.str();
}

std::string QndDocument::Dump() const {
    std::string out;
    for (const QndRecord& record : records) {
        out += record.DumpLine();
        out += '\n';
    }
    return out;
}
