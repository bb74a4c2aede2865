// The story writer of a type layer's own type-tool (TySh) block: the EngineData in the block
// becomes one native text story with its placement, frame, fonts, paragraphs and runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psd/dict_value.h"
#include "psd/layer_info.h"
#include "qnd/doc_coord.h"
#include "text/font_entry.h"

class CQndExport;
class CQuendaFileRecord;

// Answers of WriteTypeToolTextStory.
constexpr int kTypeToolStoryWritten = 1;
constexpr int kTypeToolStoryUnparsed = 2;  // the EngineData holds no dictionary
constexpr int kTypeToolStoryNoData = 3;    // no block, or no EngineData in it

// Writes the layer's story. With 2 and 3 nothing is written and the block stays with the
// layer (its header converted to host order); after a written story the block is freed.
int WriteTypeToolTextStory(CQndExport* exporter, LayerInfo& layer, bool visible);

// The box of area text ("BoxBounds" of the first rendered shape, pixels of the text's own
// space) and its corners in millipoints. False for point text, leaving the outputs alone.
bool ReadTextBoxBounds(const LayerInfo& layer, const DictValue& engineDict, DocCoord& corner1,
                       DocCoord& corner2, double& left, double& top, double& right, double& bottom);

// One font-definition record per font of the font set with an installed face; the table gets
// one entry per element, in order.
void WriteTypeToolFontDefinitions(std::vector<FontEntry>& fonts, CQuendaFileRecord& record,
                                  CQndExport* exporter, const DictValue& fontSet);
