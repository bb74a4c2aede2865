// The export settings operation of the filter: asks the user for the export settings and
// answers the configuration text that carries the chosen resolution.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/win32.h"
#endif

// S_OK after OK: *configuration is a new BSTR the caller owns, and g_HorzDpi is the chosen
// resolution. S_FALSE after Cancel or when the dialog cannot be shown, E_POINTER for a null
// out pointer (no dialog then), E_OUTOFMEMORY when the text cannot be made a BSTR; on every
// failure *configuration and g_HorzDpi are left as they were.
HRESULT GetExportOptionsText(BSTR* configuration);
