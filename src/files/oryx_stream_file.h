// A file of the family over a standard iostream that it owns (a file stream for the disk
// file, a costream for the OLE stream file).
#pragma once

#include <iostream>

#include "files/oryx_lex_file.h"

class CompressedStreamReader;
struct CompressedStreamState;

class OryxStreamFile : public OryxLexFile {
public:
    // The buffer size is accepted for the interface's sake and not used. Takes ownership of
    // `stream` (may be null).
    OryxStreamFile(std::iostream* stream, int32_t bufferSize, BOOL reportErrors,
                   BOOL throwExceptions);
    // Does not close the file: the owner calls Close first.
    ~OryxStreamFile() override;

    bool IsOpen() override;
    OryxFile& SeekGet(int64_t offset, int32_t origin) override;
    OryxFile& SeekGetTo(int64_t position) override;
    int64_t TellGet() override;
    OryxFile& SeekPut(int64_t position) override;
    int64_t TellPut() override;
    OryxFile& ReadChar(char& c) override;
    OryxFile& ReadLine(CBaseSimpleStringBuffer& buffer) override;
    OryxFile& Read(void* buffer, uint32_t count) override;
    OryxFile& WriteChar(char c) override;
    OryxFile& WriteString(const std::string& text, uint32_t count) override;
    OryxFile& Write(const void* buffer, uint32_t count) override;
    uint32_t GetSize() override;
    bool IsEof() override;
    void Close() override;
    bool IsGood() override;
    bool IsBad() override;
    bool IsFail() override;
    void SetBad() override;
    void ClearState() override;
    std::iostream* GetStream() override;
    OryxFile& Flush() override;
    OryxFile& Get(char& c) override;
    OryxFile& Put(char c) override;
    int32_t GetDescriptor() override;
    bool CreateCompressedReader(int32_t value) override;
    bool StartCompressedReading() override;
    bool StopCompressedReading() override;
    uint32_t GetReadCount() override;
    virtual OryxFile& ReadLineBasic(CBaseSimpleStringBuffer& buffer);
    // Replaces the stream pointer (ownership goes with it) and returns the old one.
    virtual std::iostream* SetStream(std::iostream* stream);

    uint32_t OpenMode() const { return openMode_; }

protected:
    bool ReaderPresent() const { return readerState_ != nullptr && readerStream_ != nullptr; }
    // The mode text for the compressed-stream reader: "w"/"r" and "b" from the open mode.
    std::string ReaderModeText() const;
    void DeleteReader();
    // One line into `buffer`; with `eofBitOnly` the end is the stream's end-of-file bit alone
    // and a byte 255 is an ordinary character.
    void ReadLineImpl(CBaseSimpleStringBuffer& buffer, bool eofBitOnly);
    // Next character without taking it (-1 when there is none), and taking it.
    int PeekNext(bool eofBitOnly);
    int TakeNext();
    void SetEofState();

    BOOL hasStream_;
    std::iostream* stream_;
    CompressedStreamReader* readerState_ = nullptr;
    CompressedStreamState* readerStream_ = nullptr;
    uint32_t openMode_ = 0;
};
