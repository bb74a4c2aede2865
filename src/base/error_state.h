// Process-wide error state of the record, path-name and file classes, and the no-throw heap
// routines. Failing code returns false/0/null to its caller and notes the detail here; the ids
// are numbers of their own and are never looked up in the module's string table.
#pragma once

#include <cstddef>
#include <cstdint>

// Ids recorded by the error state itself.
constexpr int32_t kErrorOutOfMemory = 103;
constexpr int32_t kErrorNesting = 30629;

// Ids recorded by the users of the state.
constexpr int32_t kErrorPathName = 29700;
constexpr int32_t kErrorCompressionFirst = 27655;
constexpr int32_t kErrorCompressionRead = 27656;
constexpr int32_t kErrorCompressionWrite = 27657;
constexpr int32_t kErrorCompressionLast = 27657;
constexpr int32_t kErrorFileRead = 28880;
constexpr int32_t kErrorFileWrite = 28881;
constexpr int32_t kErrorStreamBad = 29726;
constexpr int32_t kErrorFileOpen = 29703;
constexpr int32_t kErrorMemoryFileFirst = 29704;
constexpr int32_t kErrorMemoryFileLast = 29717;

// Capacity of g_ErrorText including its terminating zero.
constexpr size_t kErrorTextSize = 256;

// g_ErrorKind values.
constexpr int32_t kErrorKindNone = 0;
constexpr int32_t kErrorKindText = 1;
constexpr int32_t kErrorKindId = 2;

extern int32_t g_ErrorId;
extern int32_t g_LastErrorId;
extern int32_t g_ErrorExtra;
extern char g_ErrorText[kErrorTextSize];
extern int32_t g_ErrorCleared;
extern int32_t g_ErrorKind;
extern uint32_t g_SetErrorBusy;
// Source file and line for the next SetFileLineError; the caller stores both right before it.
extern const char* g_ErrorFile;
extern int32_t g_ErrorLine;

// Uninitialised heap block (release with free), or null with kErrorOutOfMemory. Never throws and
// never calls the new-handler. A size of 0 returns null and records nothing.
void* AllocNoThrow(uint32_t size);
// Resizes a heap block (null: allocates). On failure, or for a size of 0, returns null and the
// old block stays valid and the caller's; only a failed heap call records kErrorOutOfMemory.
void* ReallocNoThrow(void* block, uint32_t size);

// Records an error by id unless one was recorded since the last clear (the first one wins).
void SetError(int32_t id, int32_t extra);
// Records an id with a text (null: empty), replacing whatever was recorded.
void SetErrorWithText(int32_t id, const char* text, int32_t extra);
// Records a text-only error (id 0); g_LastErrorId keeps its value. Also ends a stuck guard.
void SetErrorText(const char* text);
// Records a text made of g_ErrorFile's name and g_ErrorLine, then resets both.
void SetFileLineError();
void ClearError();
// Clears the state after a file class has set its bad state; always returns 0.
int32_t ReportAndClearError();

// Stores the caller's file and line, then records the file-and-line error.
#define RG_SET_FILE_LINE_ERROR(file, line) \
    do {                                   \
        g_ErrorFile = (file);              \
        g_ErrorLine = (line);              \
        SetFileLineError();                \
    } while (0)
