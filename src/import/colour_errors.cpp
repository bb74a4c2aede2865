/*
 * Routes the errors Little CMS logs into one global text buffer, unless a quiet scope is alive.
 * Scopes may nest, because a depth counter and not a flag tracks them.
 */
#include "import/colour_errors.h"

#include <lcms2.h>

#include <cstring>

char g_ColourErrorText[kColourErrorTextSize] = {};

namespace {

int32_t g_quietDepth = 0;

void LogColourEngineError(cmsContext, cmsUInt32Number, const char* text) {
    if (g_quietDepth > 0) {
        return;
    }
    OnColourEngineError(kColourEngineAbort, text);
}

}  // namespace

int32_t OnColourEngineError(int32_t code, const char* text) {
    if (code == kColourEngineAbort) {
        const char* source = text != nullptr ? text : "";
        // A text of 5000 characters is cut to 4095, which leaves the last byte for the terminator.
        const size_t length = strnlen(source, kColourErrorTextSize - 1);
        std::memcpy(g_ColourErrorText, source, length);
        g_ColourErrorText[length] = '\0';
    }
    return 1;
}

void InstallColourErrorHandler() {
    cmsSetLogErrorHandler(LogColourEngineError);
}

QuietColourErrors::QuietColourErrors() {
    ++g_quietDepth;
}
QuietColourErrors::~QuietColourErrors() {
    --g_quietDepth;
}
