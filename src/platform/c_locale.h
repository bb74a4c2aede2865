// The C run-time's locale for the code that must not follow the process's: one handle for the
// module, made at first use and freed when the module unloads.
#pragma once

#include <locale.h>

using CLocaleHandle = locale_t;

// Numbers as the "C" locale reads them ('.' is the decimal point) and Unicode's character
// classes where the system has a UTF-8 variant of it; without one, the plain "C" locale, whose
// classes cover ASCII only.
CLocaleHandle CLocale();
