// The records that open layers and groups of a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CQndExport;

// Longest names the records carry, in UTF-16 units without the terminating 0.
constexpr size_t kLayerNameMaxUnits = 254;   // record 48
constexpr size_t kBitmapNameMaxUnits = 258;  // record 68

// The first maxUnits units of text, one fewer when that would end between the two halves of a
// surrogate pair.
std::u16string CutWideName(const std::u16string& text, size_t maxUnits);

// Record 48: flags 4, + 8 for a flat page, + 1 when visible; the name, or "Layer N" with
// N = index + 1 when the name is null or empty. Answers the exporter's write result.
bool WriteLayerRecord(CQndExport* exporter, bool flatPage, bool hidden, const char16_t* name,
                      int32_t index);

// Makes the open groups (outermost first) match `components`: closes every open group from
// the first one that differs, then opens a group (104, 1, its visibility record and its name
// record 189) for each component left. `visibility` holds, outermost first, whether each
// nesting level is visible; a level it does not hold is visible. True when every write
// succeeded.
bool SyncGroupHierarchy(CQndExport* exporter, std::vector<std::u16string>& openGroups,
                        const std::vector<bool>& visibility,
                        const std::vector<std::u16string>& components);
