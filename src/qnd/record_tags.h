// Tags of the records of a Qnd document. Records without a name of their own are named by
// their tag number.
#pragma once

#include <cstdint>

// Supplies the numbers that identify each kind of record in the stream and the payload sizes that
// the builders declare to Reinit. A tag is written to the file ahead of the record's size and
// payload, so changing a value changes the file format. A size constant has to equal the sum of
// the fields its builder writes, and both must be changed together.
constexpr uint32_t REC_CLOSE_LEVEL = 0;
constexpr uint32_t REC_OPEN_LEVEL = 1;
constexpr uint32_t REC_FILE_HEADER = 2;
constexpr uint32_t REC_FILE_END = 3;
constexpr uint32_t REC_40 = 40;
constexpr uint32_t REC_41 = 41;
constexpr uint32_t REC_FIRST_PAGE = 42;
constexpr uint32_t REC_LAYER = 43;
constexpr uint32_t REC_PAGE_SIZE = 45;
constexpr uint32_t REC_LAYER_DETAILS = 48;
constexpr uint32_t REC_COLOUR_RGB = 50;
constexpr uint32_t REC_COLOUR_COMPONENTS = 51;
constexpr uint32_t REC_BITMAP_PNG = 68;
constexpr uint32_t REC_DOCUMENT_EXTENT = 80;
constexpr uint32_t REC_87 = 87;
constexpr uint32_t REC_GROUP = 104;
constexpr uint32_t REC_FILL_COLOUR_REF = 150;
constexpr uint32_t REC_151 = 151;
constexpr uint32_t REC_152 = 152;
constexpr uint32_t REC_TRANSPARENCY = 166;
constexpr uint32_t REC_173 = 173;
constexpr uint32_t REC_174 = 174;
constexpr uint32_t REC_176 = 176;
constexpr uint32_t REC_NAMED_PROPERTY = 189;
constexpr uint32_t REC_190 = 190;
constexpr uint32_t REC_193 = 193;
constexpr uint32_t REC_BITMAP_OBJECT = 198;
constexpr uint32_t REC_FONT_DEFINITION = 2000;
constexpr uint32_t REC_TEXT_STORY = 2100;
constexpr uint32_t REC_TEXT_STORY_MATRIX = 2101;
constexpr uint32_t REC_TEXT_STORY_WIDTH = 2150;
constexpr uint32_t REC_TEXT_LINE = 2200;
// The payload carries no terminator, so the text's length follows from the record size.
constexpr uint32_t REC_TEXT_STRING = 2201;
constexpr uint32_t REC_TEXT_CHAR = 2202;
constexpr uint32_t REC_TEXT_LINE_END = 2203;
constexpr uint32_t REC_TEXT_KERN = 2204;
constexpr uint32_t REC_TEXT_LEADING = 2901;
constexpr uint32_t REC_2903 = 2903;
constexpr uint32_t REC_2904 = 2904;
constexpr uint32_t REC_2905 = 2905;
constexpr uint32_t REC_TEXT_FONT_SIZE = 2906;
constexpr uint32_t REC_TEXT_FONT_REF = 2907;
constexpr uint32_t REC_TEXT_BOLD = 2908;
constexpr uint32_t REC_TEXT_ITALIC = 2910;
constexpr uint32_t REC_TEXT_UNDERLINE = 2912;
constexpr uint32_t REC_2914 = 2914;
constexpr uint32_t REC_TEXT_SUPERSCRIPT = 2916;
constexpr uint32_t REC_TEXT_SUBSCRIPT = 2917;
constexpr uint32_t REC_TEXT_TRACKING = 2918;
constexpr uint32_t REC_TEXT_ASPECT = 2919;
constexpr uint32_t REC_TEXT_BASELINE_SHIFT = 2920;
constexpr uint32_t REC_TEXT_STRIKETHROUGH = 2921;
constexpr uint32_t REC_4115 = 4115;
constexpr uint32_t REC_NEXT_PAGE = 4131;
constexpr uint32_t REC_4141 = 4141;
constexpr uint32_t REC_COLOUR_PROFILE = 4151;
constexpr uint32_t REC_VISIBILITY = 4190;
constexpr uint32_t REC_TEXT_START_INDENT = 4201;
constexpr uint32_t REC_TEXT_FIRST_INDENT = 4202;
constexpr uint32_t REC_TEXT_END_INDENT = 4203;
constexpr uint32_t REC_4205 = 4205;
constexpr uint32_t REC_TEXT_SPACE_BEFORE = 4208;
constexpr uint32_t REC_TEXT_SPACE_AFTER = 4209;
constexpr uint32_t REC_4211 = 4211;
constexpr uint32_t REC_4432 = 4432;
constexpr uint32_t REC_4504 = 4504;
constexpr uint32_t REC_4505 = 4505;

// Payload sizes of the records of fixed size.
constexpr int32_t kPageSizeRecordSize = 17;
constexpr int32_t kColourRGBRecordSize = 3;
// Five single bytes, two 32-bit zeros, four 32-bit components and a 16-bit zero: 5 + 8 + 16 + 2.
constexpr int32_t kColourComponentsRecordSize = 31;
// Four 32-bit numbers, the first two of them zero.
constexpr int32_t kDocumentExtentRecordSize = 16;
constexpr int32_t kRecord87Size = 8;
// Four corners of 8 bytes each and a 4-byte reference: 32 + 4.
constexpr int32_t kBitmapObjectRecordSize = 36;
// A 4-byte reference, the byte 1 and seven zero bytes: 4 + 1 + 7.
constexpr int32_t kRecord4115Size = 12;
// One coordinate of 8 bytes and a 32-bit value.
constexpr int32_t kTextStoryRecordSize = 12;
// Four FIXED16 values and three 32-bit integers: 7 * 4.
constexpr int32_t kTextStoryMatrixRecordSize = 28;
// A 32-bit width and a one-byte flag: 4 + 1.
constexpr int32_t kTextStoryWidthRecordSize = 5;
constexpr int32_t kFileHeaderRecordSize = 31;  // as the import writes it (an open-ended record)

// Reference values of record 87; they name no record of the stream.
constexpr int32_t kRecord87FirstReference = -13;
// RecordStreamWriter numbers records from 1 upwards, so negative references stay apart from its
// numbers.
constexpr int32_t kRecord87SecondReference = -7;
