// Win32's UTF-16 unit is the code's own char16_t: the same 16 bits in the same byte order, so
// the W calls, BSTR and OLECHAR take the std::u16string data that the rest of the code holds.
// Must come before <windows.h>; the Windows build includes it first in every source.
#pragma once

#ifndef __WCHAR_DEFINED
#define __WCHAR_DEFINED
typedef char16_t WCHAR;
#endif
