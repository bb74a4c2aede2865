// The Win32 and COM interfaces the filter is written against: the real ones on Windows, our own
// subset of them on Linux. Code above the platform layer includes this, never a platform
// header of its own.
#pragma once

#ifdef _WIN32
// <windows.h> comes first.
// clang-format off
#include "platform/windows/utf16_unit.h"
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on
#else
#include "platform/charclass.h"
#include "platform/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/com/error_info.h"
#include "platform/com/guid.h"
#include "platform/com/prog_id.h"
#include "platform/device_names.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/dialog_types.h"
#include "platform/gdi_types.h"
#include "platform/mul_div.h"
#include "platform/registry/registry.h"
#include "platform/resources.h"
#include "platform/virtual_memory.h"
#include "platform/win_types.h"
#endif
