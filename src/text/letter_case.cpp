/*
 * Tests UTF-16 units for lower case and cuts text into stretches by that test, while upper-casing
 * touches ASCII letters alone.
 */
#include "text/letter_case.h"

#include <wctype.h>

#include "platform/services.h"

bool IsLowerCaseUnit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return false;
    }
    // The module's own locale: the process locale is neither read nor changed.
    return CLocaleIsLower(static_cast<wint_t>(unit));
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
        // The first unit sets the case, so the inner loop moves at least once: "aB1c" gives "a"
        // lower, "B1" not, "c" lower.
        stretch.lowerCase = IsLowerCaseUnit(text[i]);
        while (i < text.size() && IsLowerCaseUnit(text[i]) == stretch.lowerCase) {
            ++i;
        }
        stretch.length = i - stretch.start;
        stretches.push_back(stretch);
    }
    return stretches;
}
