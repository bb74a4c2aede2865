/*
 * Holds the line-reading state's plain accessors; seeking and reading are left to the subclasses.
 */
#include "files/oryx_lex_file.h"

OryxLexFile::OryxLexFile(BOOL reportErrors, BOOL throwExceptions)
    : OryxFile(reportErrors, throwExceptions) {}

OryxLexFile::~OryxLexFile() {
    lineValid_ = 0;
}

uint32_t OryxLexFile::GetReadCount() {
    return readCount_;
}

void OryxLexFile::SetLexOption(int32_t value) {
    lexOption_ = value;
}
