// The C run-time's locale for the code that must not follow the process's: one handle for the
// module, made at first use and freed when the module unloads.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <wctype.h>

using CLocaleHandle = locale_t;

// Numbers as the "C" locale reads them ('.' is the decimal point) and Unicode's character
// classes where the system has a UTF-8 variant of it; without one, the plain "C" locale, whose
// classes cover ASCII only.
CLocaleHandle CLocale();

// The two uses of it, so that no code above the platform names the system's _l calls.
inline double CLocaleStrtod(const char* text, char** end) {
    return strtod_l(text, end, CLocale());
}
inline bool CLocaleIsLower(wint_t unit) {
    return iswlower_l(unit, CLocale()) != 0;
}
