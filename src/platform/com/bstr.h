// BSTR strings as COM lays them out: a 32-bit byte length, then the UTF-16 units, then a
// terminating zero unit; the BSTR points at the first unit. A null BSTR is the empty string.
#pragma once

#include "platform/win_types.h"

// A copy of the zero-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// length units copied from text (which may hold zeros), or left uninitialised when text is
// null; the terminator is always written. Null when memory runs out or the size overflows.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Units, not counting the terminator; 0 for a null BSTR.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
