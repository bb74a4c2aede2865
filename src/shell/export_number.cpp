#include "shell/export_number.h"

#include <stdlib.h>

#include "platform/services.h"

double StrtodC(const char* text, char** end) {
#ifdef _WIN32
    return _strtod_l(text, end, CLocale());
#else
    return strtod_l(text, end, CLocale());
#endif
}
