/*
 * Keeps the latest failure in plain globals that callers inspect after a false, zero or null
 * return. SetError keeps the first error until ClearError reopens the state, while the text
 * variants overwrite it. A busy counter detects an error raised while another is being recorded.
 * The heap wrappers report exhaustion through the same state.
 */
#include "base/error_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

int32_t g_ErrorId = 0;
int32_t g_LastErrorId = 0;
int32_t g_ErrorExtra = 0;
char g_ErrorText[kErrorTextSize] = {};
// Starts at 1, since SetError records only while the state is cleared.
int32_t g_ErrorCleared = 1;
int32_t g_ErrorKind = kErrorKindNone;
uint32_t g_SetErrorBusy = 0;
const char* g_ErrorFile = "Unknown.File";
int32_t g_ErrorLine = 0;

namespace {

constexpr const char* kUnknownFile = "Unknown.File";

void CopyErrorText(const char* text) {
    if (text == nullptr) {
        g_ErrorText[0] = '\0';
        return;
    }
    // At most 255 characters are kept, leaving room for the terminator.
    const size_t length = strnlen(text, kErrorTextSize - 1);
    memcpy(g_ErrorText, text, length);
    g_ErrorText[length] = '\0';
}

// Runs one heap call with no new-handler installed, so exhaustion can only come back as null.
template <typename Call>
void* WithoutNewHandler(Call call) {
    // The handler is process-wide, so it is put back right after the call and before the error is
    // recorded.
    const std::new_handler previous = std::set_new_handler(nullptr);
    void* const result = call();
    std::set_new_handler(previous);
    if (result == nullptr) {
        SetError(kErrorOutOfMemory, 0);
    }
    return result;
}

}  // namespace

void* AllocNoThrow(uint32_t size) {
    if (size == 0) {
        return nullptr;
    }
    return WithoutNewHandler([size] { return malloc(size); });
}

void* ReallocNoThrow(void* block, uint32_t size) {
    if (size == 0) {
        return nullptr;
    }
    return WithoutNewHandler([block, size] { return realloc(block, size); });
}

void SetError(int32_t id, int32_t extra) {
    if (g_SetErrorBusy != 0) {
        g_ErrorId = kErrorNesting;
        g_ErrorKind = kErrorKindText;
        g_ErrorCleared = 0;
        g_ErrorExtra = extra;
        CopyErrorText("Cannot perform SetError (2)");
        return;
    }
    // After a failed allocation has noted 103, for instance, a caller's later SetError(28880, 0)
    // changes nothing.
    if (g_ErrorCleared == 0) {
        return;
    }
    g_ErrorId = id;
    g_LastErrorId = id;
    g_ErrorExtra = extra;
    g_ErrorText[0] = '\0';
    g_ErrorKind = kErrorKindId;
    g_ErrorCleared = 0;
}

void SetErrorWithText(int32_t id, const char* text, int32_t extra) {
    if (g_SetErrorBusy != 0) {
        g_ErrorId = kErrorNesting;
        g_LastErrorId = kErrorNesting;
        g_ErrorKind = kErrorKindText;
        g_ErrorCleared = 0;
        g_ErrorExtra = extra;
        CopyErrorText("Cannot perform SetError (1)");
        return;
    }
    g_ErrorId = id;
    g_LastErrorId = id;
    // Nonzero only while the text is stored, so a nested call takes the branch above.
    ++g_SetErrorBusy;
    CopyErrorText(text);
    g_ErrorExtra = extra;
    g_ErrorKind = kErrorKindText;
    g_ErrorCleared = 0;
    --g_SetErrorBusy;
}

void SetErrorText(const char* text) {
    g_ErrorId = 0;
    g_ErrorExtra = 0;
    g_SetErrorBusy = 0;
    g_ErrorKind = kErrorKindText;
    g_ErrorCleared = 0;
    CopyErrorText(text);
}

void SetFileLineError() {
    const char* file = g_ErrorFile != nullptr ? g_ErrorFile : kUnknownFile;
    // Only the name is kept; both separators are taken as the end of a directory part.
    for (const char* p = file; *p != '\0'; ++p) {
        // Moving the start past each separator leaves the last part: "a\b/c.cpp" gives "c.cpp".
        if (*p == '\\' || *p == '/') {
            file = p + 1;
        }
    }
    char text[kErrorTextSize];
    snprintf(text, sizeof text, "%s, line %d", file, static_cast<int>(g_ErrorLine));
    SetErrorText(text);
    // Resetting the position keeps a later error from reporting this one's place.
    g_ErrorLine = 0;
    g_ErrorFile = kUnknownFile;
}

// Leaves the busy counter and the stored file and line alone.
void ClearError() {
    g_ErrorId = 0;
    g_LastErrorId = 0;
    g_ErrorExtra = 0;
    g_ErrorText[0] = '\0';
    g_ErrorCleared = 1;
    g_ErrorKind = kErrorKindNone;
}

int32_t ReportAndClearError() {
    ClearError();
    return 0;
}
