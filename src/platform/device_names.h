// MS-DOS device names. Linux has no such namespace; the reserved names CON, PRN, AUX, NUL,
// COM1-COM9 and LPT1-LPT9 (any case, nothing else in the text) are reported as devices.
#pragma once

#include "platform/win_types.h"

// With a device name, writes its target ("\Device\...") and a second zero into target and
// answers the characters stored; 0 when the name is no device or the buffer is too small.
// A null deviceName lists nothing here and answers 0.
DWORD QueryDosDeviceA(const char* deviceName, char* target, DWORD targetSize);
