// Letter case of UTF-16 units for the capitals styles, the same in every process locale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True for a unit that Unicode classes as a lower-case letter (the sharp s and the Greek and
// Cyrillic small letters included); surrogate halves are never letters.
bool IsLowerCaseUnit(char16_t unit);

// Upper-cases 'a' to 'z' in place; every other unit stays as it is.
void UpperCaseAsciiLetters(std::u16string& text);

// One stretch of a small-capitals piece: units that are all lower-case, or all not.
struct CaseStretch {
    size_t start = 0;
    size_t length = 0;
    bool lowerCase = false;
};

// The text cut into alternating stretches, in order, each as long as it can be.
std::vector<CaseStretch> SplitCaseStretches(const std::u16string& text);
