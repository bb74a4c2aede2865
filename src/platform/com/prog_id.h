// GUID text and the class registrations that COM reads from the registry.
#pragma once

#include "platform/com/guid.h"
#include "platform/win_types.h"

constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex) with its terminator; answers the
// units written including the terminator, 0 when units is below 39.
int32_t StringFromGUID2(REFGUID guid, LPOLESTR text, int32_t units);
// Parses the braced form; NOERROR or CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID, in memory from CoTaskMemAlloc
// that the caller frees; REGDB_E_CLASSNOTREG when the class has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
