// Initialises COM on the thread that loads the module and uninitialises it at unload, but
// only when the initialisation succeeded.
#pragma once

#include "platform/win32.h"

class ComInitHolder {
public:
    ComInitHolder();
    ~ComInitHolder();
    ComInitHolder(const ComInitHolder&) = delete;
    ComInitHolder& operator=(const ComInitHolder&) = delete;

    bool Initialised() const { return initialised_; }

private:
    bool initialised_ = false;
};

extern ComInitHolder g_ComInitHolder;
