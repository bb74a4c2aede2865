// What an import leaves for its caller to check: the texts of the thread's COM error object
// and the document it wrote, read back with the host's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/qnd_reader/qnd_reader.h"

namespace rgtest {

// UTF-16 text of ASCII characters as chars, one for one; "" for null.
std::string Narrow(const char16_t* text);

struct ErrorObjectText {
    std::string description;
    std::string source;
};

// Takes the thread's error object (it is released); empty texts when there is none.
ErrorObjectText TakeErrorObject();

// The document in `bytes`, an incomplete one (of a failed import) included. A document that
// does not read fails the test, with what could be read, and gives an empty document.
QndDocument ReadBackQnd(const std::vector<uint8_t>& bytes);

}  // namespace rgtest
