/*
 * Fills the ten classification bytes in parameter order, the same order in which CQuendaFileRecord
 * writes and reads them; values are stored without a range check.
 */
#include "qnd/panose.h"

void Panose::Set(uint8_t familyType, uint8_t serifStyle, uint8_t weight, uint8_t proportion,
                 uint8_t contrast, uint8_t strokeVariation, uint8_t armStyle, uint8_t letterform,
                 uint8_t midline, uint8_t xHeight) {
    bytes[0] = familyType;
    bytes[1] = serifStyle;
    bytes[2] = weight;
    bytes[3] = proportion;
    bytes[4] = contrast;
    bytes[5] = strokeVariation;
    bytes[6] = armStyle;
    bytes[7] = letterform;
    bytes[8] = midline;
    bytes[9] = xHeight;
}
