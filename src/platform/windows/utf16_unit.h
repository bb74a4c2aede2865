// Win32's UTF-16 unit is the code's own char16_t: the same 16 bits in the same byte order, so
// the W calls, BSTR and OLECHAR take the std::u16string data that the rest of the code holds.
// Must come before <windows.h>; the Windows build includes it first in every source.
#pragma once

// The headers' inline wrappers (compiled only when optimising) hand WCHAR strings to the
// wchar_t functions of the C run-time, which char16_t does not convert to: the run-time's own
// out-of-line functions serve instead.
#ifndef __CRT__NO_INLINE
#define __CRT__NO_INLINE 1
#endif

#ifndef __WCHAR_DEFINED
#define __WCHAR_DEFINED
typedef char16_t WCHAR;
#endif
