// The face, weight and style that a PostScript name not installed suggests.
#include "fonts/font_mapper.h"

// The match is checked before the subtraction, so the new size cannot wrap; on false the text is
// unchanged.
bool CFontMapper::StripSuffix(std::u16string& text, const std::u16string& suffix) {
    if (!text.ends_with(suffix)) {
        return false;
    }
    text.resize(text.size() - suffix.size());
    return true;
}

std::u16string CFontMapper::GuessFontFromPostScriptName(std::u16string name, int32_t& weight,
                                                        BYTE& italic) {
    weight = 400;
    // Each ending is tried once, in this order: "-RegularMT" goes completely, but "MT-Regular"
    // leaves "MT". Taking "MT" off first also uncovers the style in "Arial-BoldMT", which becomes
    // "Arial" at 700.
    for (const char16_t* suffix : {u"MT", u"-Regular", u"-Roman", u"-Mono"}) {
        StripSuffix(name, suffix);
    }
    if (StripSuffix(name, u"-BoldItalic") || StripSuffix(name, u"-BoldOblique")) {
        weight = 700;
        italic = 1;
    } else if (StripSuffix(name, u"-Oblique") || StripSuffix(name, u"-Italic")) {
        italic = 1;
    } else if (StripSuffix(name, u"-Bold")) {
        weight = 700;
    }

    auto isCapital = [](char16_t unit) { return unit >= u'A' && unit <= u'Z'; };
    // A space goes before a capital that follows neither a capital nor a separator, so
    // "TimesNewRomanPS" becomes "Times New Roman PS".
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == u'-') {
            name[i] = u' ';
        } else if (i > 0 && isCapital(name[i])) {
            const char16_t before = name[i - 1];
            if (!isCapital(before) && before != u'-' && before != u' ') {
                name.insert(i, 1, u' ');
                ++i;  // past the capital
            }
        }
    }
    return name;
}
