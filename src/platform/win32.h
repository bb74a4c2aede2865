// The Win32 and COM interfaces the filter is written against: the real ones on Windows, our own
// subset of them on Linux. Code above the platform layer includes this, never a platform
// header of its own.
#pragma once

#ifdef _WIN32
#include <commctrl.h>
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>
#else
#include "platform/bstr.h"
#include "platform/charclass.h"
#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/device_names.h"
#include "platform/dialog.h"
#include "platform/dialog_types.h"
#include "platform/error_info.h"
#include "platform/guid.h"
#include "platform/prog_id.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/virtual_memory.h"
#include "platform/win_types.h"
#endif
