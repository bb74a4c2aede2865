// The line-reading state shared by the stream files and the memory file. The tokenizer that
// would split the current line is not part of this system; the fields are kept up to date by
// the seek and read operations.
#pragma once

#include "files/oryx_file.h"

class OryxLexFile : public OryxFile {
public:
    static constexpr int32_t kLineCapacity = 256;
    // The current character after a compressed single-character read found the end.
    static constexpr uint8_t kEndChar = 255;

    OryxLexFile(BOOL reportErrors, BOOL throwExceptions);
    ~OryxLexFile() override;

    virtual uint32_t GetReadCount();
    virtual void SetLexOption(int32_t value);

    // Line tracking (off unless switched on; nothing in an import does).
    void SetLineTracking(bool on) { tracking_ = on ? 1 : 0; }

protected:
    CSimpleStringBuffer<kLineCapacity> line_;
    uint8_t currentChar_ = 0;
    int32_t lineNumber_ = 0;
    int32_t column_ = 0;
    uint32_t readCount_ = 0;
    int64_t lineStart_ = 0;
    BOOL tracking_ = 0;
    BOOL lineValid_ = 0;
    BOOL endOfData_ = 0;
    int32_t lexOption_ = 0;
};
