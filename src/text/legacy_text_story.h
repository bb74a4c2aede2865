// The story writer of a layer made with the older type tool: turns the layer's parsed
// legacyText runs into one native text story (placement, object records, font definitions,
// then the text line by line with each stretch followed by its character attributes).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "psd/layer_info.h"
#include "qnd/panose.h"

class CQndExport;
class CQuendaFileRecord;

// Narrow face name to the record number of its font definition.
using LegacyFontRecords = std::map<std::string, int32_t>;

// Always true. Changes the block: appends one line-feed run, and divides matrixXX and
// matrixXY by the first row's scale when that scale is not 1. Throws std::bad_alloc, before
// writing anything, when the runs cannot grow.
bool WriteLegacyTypeToolTextStory(CQuendaFileRecord& record, CQndExport* exporter, LayerInfo& layer,
                                  bool visible);

// The first of n new zeroed runs at the end of the block's runs; runCount grows by n.
// Throws std::bad_alloc when the array cannot grow.
LegacyTextRun* GrowLegacyTextRuns(LegacyTextBlock& block, uint32_t n);

// Index of the first run of `kind` in [from, count); -1 when there is none.
int64_t FindLegacyRunOfKind(const LegacyTextRun* runs, int32_t kind, uint32_t from, uint32_t count);

// Appends the characters of the character runs from `from` (below `count`) to `units` and
// answers how many it holds. Stops at the first other run; a line feed is taken only alone,
// and ends the collection either way.
uint32_t CollectLegacyRunChars(const LegacyTextRun* runs, uint32_t from, uint32_t count,
                               std::u16string& units);

bool IsIdentityLegacyTransform(const LegacyTextBlock& block);

// One font-definition record per face name not yet in `fonts`, in run order.
void WriteLegacyFontDefinitions(LegacyFontRecords& fonts, CQuendaFileRecord& record,
                                CQndExport* exporter, const LegacyTextRun* runs, uint32_t count);

// The ten PANOSE bytes of the installed face that a logical font of this name selects; zeros
// when no installed outline face has that name.
void QueryFontOutlineMetrics(const char* faceName, Panose& panose);
