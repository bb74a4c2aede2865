// The host's output as the filter sees it: the document is held back until it reaches its
// first page. The filter answers a file that libtiff cannot read with a complete document of
// no pages and success; held back, that document never reaches OUT unless the host lets it.
#pragma once

#include "platform/win32.h"

// A stream in front of `target` (which it keeps a reference to), holding what is written.
// Null when there is no memory. The stream starts with a reference count of 1.
IStream* CreateFirstPageGate(IStream* target);

// True while the gate holds the whole document written so far: it has reached no page, and
// nothing but writes, questions of position and Stat came.
bool GateHoldsNoPage(IStream* gate);

// Lets what is held through to the target; from then on every call goes straight there. The
// target's failure, or S_OK.
HRESULT OpenGate(IStream* gate);
