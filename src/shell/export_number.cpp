/*
 * Hands text and end to CLocaleStrtod, which determines both results.
 */
#include "shell/export_number.h"

#include "platform/services.h"

double StrtodC(const char* text, char** end) {
    return CLocaleStrtod(text, end);
}
