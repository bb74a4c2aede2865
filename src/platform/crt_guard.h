// Keeps the C run-time's invalid-parameter handler from ending the process for the length of
// a call at the COM boundary. The Linux C library has no such handler and never ends the
// process for a bad argument, so here the guard does nothing: code that relied on the handler
// checks its arguments itself.
#pragma once

class InvalidParameterGuard {
public:
    // User-provided so that a guard that is only held counts as used.
    InvalidParameterGuard() {}
    ~InvalidParameterGuard() {}
    InvalidParameterGuard(const InvalidParameterGuard&) = delete;
    InvalidParameterGuard& operator=(const InvalidParameterGuard&) = delete;
};
