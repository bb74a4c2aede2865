// A module that reports an error the way the filter does, for the test that loads it.
#include "com/report_error.h"

extern "C" __attribute__((visibility("default"))) HRESULT ReportFromModule(const char* text) {
    return AtlReportError(GUID_NULL, text, 0, nullptr, GUID_NULL, 0);
}
