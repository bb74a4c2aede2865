// A point of the document in millipoints (72,000 to the inch), y measured up from the bottom.
#pragma once

#include <cstdint>

struct DocCoord {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const DocCoord&, const DocCoord&) = default;
};
static_assert(sizeof(DocCoord) == 8);
