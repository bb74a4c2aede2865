/*
 * Collects what an import left behind, the thread's COM error texts and the written document, in
 * forms a test can compare.
 */
#include "support/import_result.h"

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace rgtest {

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        // Keeps just the low byte of a unit, so the text must be ASCII.
        out += static_cast<char>(*text);
    }
    return out;
}

ErrorObjectText TakeErrorObject() {
    ErrorObjectText out;
    IErrorInfo* info = nullptr;
    // GetErrorInfo also clears the thread's error object, so a second call finds none and returns
    // empty texts.
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) {
        return out;
    }
    BSTR text = nullptr;
    info->GetDescription(&text);
    out.description = Narrow(text);
    SysFreeString(text);
    // Reset so that a GetSource that sets nothing does not leave the freed description to be read
    // and freed again.
    text = nullptr;
    info->GetSource(&text);
    out.source = Narrow(text);
    SysFreeString(text);
    info->Release();
    return out;
}

QndDocument ReadBackQnd(const std::vector<uint8_t>& bytes) {
    QndReadOptions options;
    options.allowIncomplete = true;
    try {
        return ReadQnd(bytes, options);
    } catch (const QndFormatError& error) {
        ADD_FAILURE() << error.what() << "\n" << error.PartialDump();
    }
    return {};
}

}  // namespace rgtest
