// The platform services that are not Win32 calls: the catalogue of installed fonts, whole-text
// code-page conversions, the handle and file name of the module the code is in, opening a
// file by a UTF-16 path, the guard that turns the C runtime's invalid-parameter handling into
// error returns, the lock that keeps one registration's registry changes together
// (RegistryLock, in platform/registry/registry.h on Linux), and the module's "C" locale of the
// C run-time (CLocale).
#pragma once

#include "platform/font_catalog.h"
#include "platform/text_coding.h"
#include "platform/win32.h"

#ifdef _WIN32
#include "platform/windows/services_win32.h"
#else
#include "platform/c_locale.h"
#include "platform/crt_guard.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/wide_file.h"

// The dialog manager here knows every control it shows.
inline void PrepareDialogControls() {}
#endif
