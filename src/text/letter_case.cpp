/*
 * Sorts UTF-16 units into lower-case and other stretches and raises ASCII letters; small capitals
 * split the text first and upper-case afterwards, because the split needs the original case.
 */
#include "text/letter_case.h"

#include <cwctype>

#ifndef _WIN32
#include <locale.h>
#include <clocale>
#endif

bool IsLowerCaseUnit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return false;
    }
#ifdef _WIN32
    // The run-time's wide classes are Unicode's whatever the process locale is.
    return std::iswlower(static_cast<wint_t>(unit)) != 0;
#else
    // A locale object of its own: the process locale is neither read nor changed.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // Without the locale object, only a to z count as lower case.
    if (utf8 == static_cast<locale_t>(0)) {
        return unit >= u'a' && unit <= u'z';
    }
    return iswlower_l(static_cast<wint_t>(unit), utf8) != 0;
#endif
}

void UpperCaseAsciiLetters(std::u16string& text) {
    for (char16_t& unit : text) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
    }
}

std::vector<CaseStretch> SplitCaseStretches(const std::u16string& text) {
    std::vector<CaseStretch> stretches;
    size_t i = 0;
    while (i < text.size()) {
        CaseStretch stretch;
        stretch.start = i;
        stretch.lowerCase = IsLowerCaseUnit(text[i]);
        // The first unit matches its own class, so each pass takes at least one unit. "Abc D"
        // gives (0,1), lower-case (1,2) and (3,2); empty text gives no stretches.
        while (i < text.size() && IsLowerCaseUnit(text[i]) == stretch.lowerCase) {
            ++i;
        }
        stretch.length = i - stretch.start;
        stretches.push_back(stretch);
    }
    return stretches;
}
