/*
 * Parses numbers with an explicit "C" locale object, so the process's own locale is neither
 * consulted nor changed.
 */
#include "shell/export_number.h"

#include <locale.h>
#include <stdlib.h>

namespace {

#ifdef _WIN32
// Created at the first call and kept until the process ends.
_locale_t CLocale() {
    static const _locale_t locale = _create_locale(LC_ALL, "C");
    return locale;
}
#else
locale_t CLocale() {
    // The "C" locale always exists, so this cannot fail.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
#endif

}  // namespace

double StrtodC(const char* text, char** end) {
#ifdef _WIN32
    return _strtod_l(text, end, CLocale());
#else
    return strtod_l(text, end, CLocale());
#endif
}
