// Helpers shared by the layer builder and the text-story writers: group paths, the
// transparency type of a blend mode, and the visibility record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CQndExport;

// Group names of a layer path, outermost first, separated by single backslashes; path is left
// holding its last component. A doubled backslash does not separate, and neither does a
// backslash at the very end.
void SplitLayerPath(std::u16string& path, std::vector<std::u16string>& groups);

// Transparency type byte of records 166 and 173 for a Photoshop blend code.
uint8_t BlendModeToTransparencyType(int32_t blendCode);

// Record 4190 (bit 0 visible, bit 1 the second flag) when the object is hidden or the second
// flag is set; true without writing anything otherwise.
bool WriteLayerFlagsRecord(CQndExport* exporter, bool visible, bool secondFlag);
