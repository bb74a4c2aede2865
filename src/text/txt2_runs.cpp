// The character runs of a Txt2 story: one text item per unit of a piece, with its attribute,
// colour, stroke, tracking, baseline and transparency records, and small capitals.
#include <cmath>

#include "qnd/layer_helpers.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"
#include "text/letter_case.h"
#include "text/numeric.h"
#include "text/text_context.h"
#include "text/txt2_keys.h"

namespace {

// The style's value of `key` when it is a number, else the default style's, else `fallback`.
double StyleNumber(const SheetValues& style, const DictValue& defaultStyle, txt2::Key key,
                   double fallback) {
    // Both fallbacks are asked on every call, so each lookup must be free of side effects.
    return style.Get(key).NumberOr(defaultStyle.Get(key).NumberOr(fallback));
}

// The boolean counterpart of StyleNumber: the run's sheets first, then the document's default
// style, then `fallback`.
bool StyleBool(const SheetValues& style, const DictValue& defaultStyle, txt2::Key key,
               bool fallback) {
    return style.Get(key).BoolOr(defaultStyle.Get(key).BoolOr(fallback));
}

// A stored value as a byte: truncated, its low 8 bits.
uint8_t LowByte(double value) {
    // This wraps instead of clamping: 256.0 becomes 0 and -1.0 becomes 255. Callers therefore
    // scale fractions by 255.9, so that 1.0 gives 255 and not 256, which would wrap to 0; 0.5
    // gives 127.
    return static_cast<uint8_t>(static_cast<uint32_t>(TruncToInt32(value)) & 0xFF);
}

// A component from 0.0 to 1.0 scaled by 2^24, truncated to 64 bits, its low 32 bits.
uint32_t Component24(double value) {
    // 1.0 gives 0x01000000 and 0.5 gives 0x00800000. Going through 64 bits keeps a negative value
    // as its two's complement bits: -0.5 gives 0xFF800000.
    return static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt64(value * 16777216.0)));
}

const FontEntry& FontOf(const Txt2Piece& with) {
    // Static, because a reference to it is returned and must outlive the call.
    static const FontEntry kNoFont;
    return with.font != nullptr ? *with.font : kNoFont;
}

double Element(const std::vector<DictValue>& items, size_t index) {
    return index < items.size() ? items[index].GetNumber() : 0.0;
}

}  // namespace

// The shared m_record is built and written for the colour first and then reused for the
// transparency, so the colour's number has to be fetched before the second build.
int32_t TextContext::WriteColourRecord(const DictValue& colour, bool isFill) {
    const DictValue value = colour.Get(txt2::colour::kColour);
    const std::vector<DictValue>& values = value.Get(txt2::colour::kComponents).Items();
    if (values.empty()) {
        return -1;  // no colour value (not even its alpha): nothing to refer to
    }
    // A missing type counts as 1, which lands in the RGB branch together with every type other
    // than 0 and 2.
    const int32_t type = TruncToInt32(value.Get(txt2::colour::kType).NumberOr(1.0));
    const double alpha = Element(values, 0);
    bool built = false;
    if (type == 0) {
        // Index 0 holds the alpha, so the colour's own components start at 1. One grey value fills
        // all three bytes and all four components: 0.5 gives level 127 and component 0x00800000.
        const double grey = Element(values, 1);
        const uint8_t level = LowByte(grey * 255.9);
        const uint32_t g = Component24(grey);
        const uint32_t components[4] = {g, g, g, g};
        built = BuildColourComponentsRecord(m_record, level, level, level, 5, components);
    } else if (type == 2) {
        const uint32_t components[4] = {
            Component24(Element(values, 1)), Component24(Element(values, 2)),
            Component24(Element(values, 3)), Component24(Element(values, 4))};
        // The three byte levels stay 0 for this type; the colour travels only in the four 24-bit
        // scaled components.
        built = BuildColourComponentsRecord(m_record, 0, 0, 0, 3, components);
    } else {
        built = BuildColourRGBRecord(m_record, LowByte(Element(values, 1) * 255.9),
                                     LowByte(Element(values, 2) * 255.9),
                                     LowByte(Element(values, 3) * 255.9));
    }
    // A failed build, a failed write and a number that is not positive all end as -1, so callers
    // have a single value to test for.
    int32_t number = -1;
    if (!built || !m_exporter->WriteRecord(&m_record, &number) || number <= 0) {
        number = -1;
    }
    // Independent of the colour record's success, and not reflected in the returned number. The
    // stored amount is the transparency, not the opacity: alpha 0.75 gives 0.25 * 255.9, stored as
    // 63.
    if (alpha < 1.0) {
        if (BuildTransparencyRecord(m_record, LowByte((1.0 - alpha) * 255.9), 1,
                                    isFill ? REC_TRANSPARENCY : REC_173)) {
            m_exporter->WriteRecord(&m_record);
        }
    }
    return number;
}

bool TextContext::WriteCharAttributes(const Txt2Piece& with) {
    const SheetValues& style = with.style;
    // Here `h` holds the vertical scale and `v` the horizontal one. The font size follows the
    // vertical scale and the aspect record corrects the width: vertical 2.0 with horizontal 1.0
    // doubles the size and gives an aspect of 0.5.
    const double h = style.Get(txt2::style::kVerticalScale).NumberOr(1.0);
    const double v = style.Get(txt2::style::kHorizontalScale).NumberOr(1.0);
    // A vertical scale of 0 gives an infinite ratio, which the FIXED16 conversion saturates.
    const double aspect = v / h;
    // Only the size falls back to the document's default style; the two scales fall back to 1.0.
    const double baseSize =
        style.Get(txt2::style::kFontSize)
            .NumberOr(with.defaultStyle.Get(txt2::style::kFontSize).GetNumber());
    const double size = baseSize * with.sizeRatio * h * with.scale;

    bool ok = BuildUInt32Record(m_record, REC_TEXT_FONT_REF,
                                static_cast<uint32_t>(FontOf(with).recordNumber)) &&
              m_exporter->WriteRecord(&m_record);
    // The size is in pixels and is stored in thousandths of a point: 12 at 96 dpi gives 12 * 72000
    // / 96 = 9000.
    ok = BuildUInt32Record(m_record, REC_TEXT_FONT_SIZE,
                           TruncToUInt32(size * 72000.0 / g_HorzDpi)) &&
         m_exporter->WriteRecord(&m_record);
    // The narrow band around 1 absorbs rounding in the division, so equal scales do not produce an
    // aspect record.
    if (aspect < 0.999999999 || aspect > 1.00000001) {
        ok = BuildFixed16Record(m_record, REC_TEXT_ASPECT, FIXED16(aspect)) &&
             m_exporter->WriteRecord(&m_record);
    }
    // Bold and italic come from the font entry, while underline and strikethrough come from the
    // style.
    if (FontOf(with).bold) {
        ok = m_exporter->WriteZeroSizeRecord(REC_TEXT_BOLD);
    }
    if (FontOf(with).italic) {
        ok = m_exporter->WriteZeroSizeRecord(REC_TEXT_ITALIC);
    }
    if (style.Get(txt2::style::kUnderline).NumberOr(0.0) != 0.0) {
        ok = m_exporter->WriteZeroSizeRecord(REC_TEXT_UNDERLINE);
    }
    if (style.Get(txt2::style::kStrikethrough).NumberOr(0.0) != 0.0) {
        ok = m_exporter->WriteZeroSizeRecord(REC_TEXT_STRIKETHROUGH);
    }
    const int32_t script = TruncToInt32(style.Get(txt2::style::kFontBaseline).NumberOr(0.0));
    // Any other value writes no script record. Both numbers are fractions of the final size, so
    // small capitals and the story scale are already in them: at size 10 the fallbacks give an
    // offset of 3.33 (negative for value 2) and a script size of 5.83.
    if (script == 1 || script == 2) {
        const DictValue settings = TextSettings();
        FIXED16 offset;
        FIXED16 scriptSize;
        if (script == 1) {
            offset =
                FIXED16(settings.Get(txt2::settings::kSuperscriptPosition).NumberOr(0.333) * size);
            scriptSize =
                FIXED16(settings.Get(txt2::settings::kSuperscriptSize).NumberOr(0.583) * size);
        } else {
            offset =
                FIXED16(-(settings.Get(txt2::settings::kSubscriptPosition).NumberOr(0.333) * size));
            scriptSize =
                FIXED16(settings.Get(txt2::settings::kSubscriptSize).NumberOr(0.583) * size);
        }
        ok = BuildTwoFixed16Record(m_record, REC_2914, offset, scriptSize) &&
             m_exporter->WriteRecord(&m_record);
    }
    return ok;
}

int TextContext::WriteTextRun(const std::u16string& piece, const Txt2Piece& with) {
    const SheetValues& style = with.style;
    const DictValue& defaults = with.defaultStyle;
    const int32_t tracking = RoundHalfAwayToInt32(style.Get(txt2::style::kTracking).NumberOr(0.0));
    // The shift is scaled with the story and stored in thousandths: 2.5 at scale 2 gives 5000.
    const double baseline =
        style.Get(txt2::style::kBaselineShift).NumberOr(0.0) * with.scale * 1000.0;
    const int32_t baselineShift = TruncToInt32(baseline);
    const bool fillOn = StyleBool(style, defaults, txt2::style::kFillOn, true);
    const bool strokeOn = StyleBool(style, defaults, txt2::style::kStrokeOn, true);
    const double strokeWidth =
        StyleNumber(style, defaults, txt2::style::kLineWidth, 1.0) * with.scale * 1000.0;
    const uint8_t stroke174 = LowByte(StyleNumber(style, defaults, txt2::style::kLineCap, 0.0));
    const uint8_t stroke176 = LowByte(StyleNumber(style, defaults, txt2::style::kLineJoin, 0.0));
    const DictValue transparency = style.Get(txt2::style::kBlend);
    const int32_t blend = TruncToInt32(transparency.Get(txt2::blend::kMode).NumberOr(0.0));
    const double opacity = transparency.Get(txt2::blend::kOpacity).NumberOr(1.0);

    const auto colourOf = [&](txt2::Key key) {
        const DictValue own = style.Get(key);
        return own.IsPresent() ? own : defaults.Get(key);
    };
    // Colour records are written once, ahead of the loop, because the items of the piece refer to
    // them by number.
    const int32_t fill = fillOn ? WriteColourRecord(colourOf(txt2::style::kFillColour), true) : -1;
    const int32_t strokeColour =
        strokeOn ? WriteColourRecord(colourOf(txt2::style::kStrokeColour), false) : -1;
    // A stroke without a colour record to refer to is written as no stroke: record 151 must
    // name a colour record.
    const bool stroked = strokeOn && strokeColour != -1;

    bool ok = true;
    const auto write = [&](bool built) { ok = built && m_exporter->WriteRecord(&m_record); };
    const auto zero = [&](uint32_t tag) { ok = m_exporter->WriteZeroSizeRecord(tag); };
    const auto trackingGroup = [&] {
        write(BuildInt32Record(m_record, REC_TEXT_TRACKING, tracking));
        zero(REC_OPEN_LEVEL);
        zero(REC_4505);
        zero(REC_CLOSE_LEVEL);
    };

    static const std::vector<int32_t> kNoKerning;
    const std::vector<int32_t>& kerning = with.kerning != nullptr ? *with.kerning : kNoKerning;
    for (size_t i = 0; i < piece.size(); ++i) {
        // Kerning is indexed by position in the whole text, not in the piece; positions beyond the
        // list count as unkerned.
        const auto p = static_cast<uint64_t>(with.position) + i;
        const int32_t kern = p < kerning.size() ? kerning[p] : 0;
        // The kern stands before its character as an item with its own level and attributes. It is
        // written even when the unit itself is skipped just below.
        if (kern != 0) {
            write(BuildTextKernRecord(m_record, kern));
            zero(REC_OPEN_LEVEL);
            WriteCharAttributes(with);
            zero(REC_4504);
            zero(REC_CLOSE_LEVEL);
            if (tracking != 0) {
                trackingGroup();
            }
            if (baselineShift != 0) {
                write(BuildInt32Record(m_record, REC_TEXT_BASELINE_SHIFT, baselineShift));
            }
        }
        const char16_t unit = piece[i];
        // Units below 9 get no item of their own; a tab, which is 9, is written as a character.
        if (unit < 9) {
            continue;
        }
        if (unit == u'\r' || unit == u'\n') {
            zero(REC_TEXT_LINE_END);
        } else {
            write(BuildTextCharRecord(m_record, unit));
        }
        zero(REC_OPEN_LEVEL);
        WriteCharAttributes(with);
        // Without a fill the reference is still written, with -1 stored as 0xFFFFFFFF.
        write(BuildUInt32Record(m_record, REC_FILL_COLOUR_REF, static_cast<uint32_t>(fill)));
        write(BuildUInt32Record(m_record, REC_152, stroked ? TruncToUInt32(strokeWidth) : 0));
        if (stroked) {
            write(BuildByteRecord(m_record, REC_174, stroke174));
            write(BuildByteRecord(m_record, REC_176, stroke176));
            write(m_record.Reinit(REC_151, 4) && m_record.WriteReference(strokeColour));
        } else {
            zero(REC_193);
        }
        if (tracking != 0) {
            trackingGroup();
        }
        if (baselineShift != 0) {
            write(BuildInt32Record(m_record, REC_TEXT_BASELINE_SHIFT, baselineShift));
        }
        // Both records carry the same amount and type: opacity 0.5 gives 127 in each.
        if (blend != 0 || opacity < 1.0) {
            const uint8_t amount = LowByte((1.0 - opacity) * 255.9);
            const uint8_t type = BlendModeToTransparencyType(blend);
            write(BuildTransparencyRecord(m_record, amount, type, REC_TRANSPARENCY));
            write(BuildTransparencyRecord(m_record, amount, type, REC_173));
        }
        zero(REC_CLOSE_LEVEL);
    }
    // The loop skipped this closing unit because it is below 9, so its record is written here,
    // after the last item.
    if (with.areaText && !piece.empty() && piece.back() == 3) {
        zero(REC_4211);
    }
    return ok ? 1 : 0;
}

int TextContext::WriteSmallCapsRun(const std::u16string& piece, const Txt2Piece& with) {
    const double ratio = TextSettings().Get(txt2::settings::kSmallCapsSize).NumberOr(0.7);
    for (const CaseStretch& c : SplitCaseStretches(piece)) {
        std::u16string stretch = piece.substr(c.start, c.length);
        Txt2Piece part = with;
        // Each stretch carries its own text position, or its kerning would be read from the start
        // of the piece: a stretch starting at 3 in a piece at position 10 looks up kerning from
        // 13.
        part.position = with.position + static_cast<int64_t>(c.start);
        if (c.lowerCase) {
            UpperCaseAsciiLetters(stretch);
            // The ratio goes into this stretch's copy, so the next stretch starts again from the
            // caller's ratio.
            part.sizeRatio = with.sizeRatio * ratio;
        }
        WriteTextRun(stretch, part);
    }
    return 1;
}
