// Records that the type-tool and the Txt2 story writers write alike: the object records after
// the story record, the story's font definitions, and a paragraph's alignment and spacing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "psd/layer_info.h"
#include "text/font_entry.h"

class CQndExport;
class CQuendaFileRecord;

// After the story record: the zero-size 1, the visibility record 4190 for a hidden layer, the
// zero-size 4432, the name record 189 (the last component of the layer's group path; only
// when the 4432 was accepted and the name is not empty) and the transparency record 166 (when
// the opacity is below 255 or the blend mode is not normal). Answers whether the 4432 was
// accepted.
bool WriteStoryObjectRecords(CQndExport* exporter, CQuendaFileRecord& record,
                             const LayerInfo& layer, bool visible);

// Builds the process's font table on first use.
void EnsureFontMapperBuilt();

// Maps a PostScript font name to an installed face and writes its font-definition record
// 2000. A name that maps to no face gives a default entry and writes nothing.
FontEntry WriteFontDefinition(CQndExport* exporter, CQuendaFileRecord& record,
                              const std::u16string& postScriptName);

// A paragraph's indents and spacing, in pixels.
struct ParagraphSpacing {
    double firstLineIndent = 0;
    double startIndent = 0;
    double endIndent = 0;
    double spaceBefore = 0;
    double spaceAfter = 0;
};

// What a paragraph opens with, as each story writer reads it from its own keys.
struct ParagraphStart {
    int32_t alignment = 0;
    ParagraphSpacing spacing;
    std::optional<double> fixedLeading;  // pixels, story scale applied; none: automatic
};

// The paragraph's records after its 2200 and 1: the zero-size alignment record (1 gives
// 2904, 2 gives 2903, 3 to 6 give 2905, any other code none); 4202 (first line + start
// indent, when either is set), 4201, 4203, 4208, 4209, each in millipoints and only when its
// value is set (beyond 1e-8 from 0); and record 2901 for a fixed leading. Answers whether the
// 2901 was written; true without one.
bool WriteParagraphStart(CQndExport* exporter, CQuendaFileRecord& record,
                         const ParagraphStart& start);
