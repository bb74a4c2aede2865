// One entry of a text story's font table. Entries follow the order of the story's font set,
// so that a style's font number indexes the table directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontEntry {
    int32_t recordNumber = -1;  // the story's font-definition record 2000; -1 when none
    int32_t weight = 400;       // the mapper's weight, 400 normal
    bool bold = false;
    bool italic = false;
    std::u16string faceName;  // installed face name
};

// The entry at `index`, or a default entry (no font record) when the index names none: style
// data comes from the file and may point anywhere.
const FontEntry& FontAt(const std::vector<FontEntry>& fonts, int32_t index);
