// Letter case of UTF-16 units for the capitals styles, the same in every process locale.
#pragma once

#include <string>

// True for a unit that Unicode classes as a lower-case letter (the sharp s and the Greek and
// Cyrillic small letters included); surrogate halves are never letters.
bool IsLowerCaseUnit(char16_t unit);

// Upper-cases 'a' to 'z' in place; every other unit stays as it is.
void UpperCaseAsciiLetters(std::u16string& text);
