/*
 * Looks up a font by number and answers one shared static default entry for an index outside the
 * table.
 */
#include "text/font_entry.h"

const FontEntry& FontAt(const std::vector<FontEntry>& fonts, int32_t index) {
    static const FontEntry kDefault;
    if (index < 0 || static_cast<size_t>(index) >= fonts.size()) {
        return kDefault;
    }
    return fonts[static_cast<size_t>(index)];
}
