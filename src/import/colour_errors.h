// The colour engine's error callback and the text of its last aborting error.
#pragma once

#include <cstdint>

constexpr uint32_t kColourErrorTextSize = 4096;
// Codes of the callback: a warning, and an error that ends the operation.
constexpr int32_t kColourEngineWarning = 0x1000;
constexpr int32_t kColourEngineAbort = 0x3000;

// The last aborting colour-engine error, empty when none. The import driver empties it before
// a page's conversion and reports it when it is not empty afterwards.
extern char g_ColourErrorText[kColourErrorTextSize];

// Keeps the text of an aborting error; answers 1 (handled) for every code.
int32_t OnColourEngineError(int32_t code, const char* text);

// Installs the callback as Little CMS's log handler. Every error Little CMS logs ends the
// operation that logged it, so each one reaches the callback as an aborting error.
void InstallColourErrorHandler();

// While one exists, errors that Little CMS logs are dropped: for work whose failure is
// answered by its result and must not end the import.
class QuietColourErrors {
public:
    QuietColourErrors();
    ~QuietColourErrors();
    QuietColourErrors(const QuietColourErrors&) = delete;
    QuietColourErrors& operator=(const QuietColourErrors&) = delete;
};
