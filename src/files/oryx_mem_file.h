// A file over a caller's buffer (read mode) or a growing memory block held through the
// memory-block handle table (write mode). Positions are 32-bit.
#pragma once

#include "files/oryx_lex_file.h"

class OryxMemFile : public OryxLexFile {
public:
    static constexpr int32_t kModeRead = 0;
    static constexpr int32_t kModeWrite = 1;
    static constexpr uint32_t kGrowStep = 1024;

    OryxMemFile(BOOL reportErrors, BOOL throwExceptions);
    ~OryxMemFile() override;

    // Read mode: the buffer stays the caller's. Write mode: a new block of `size` bytes
    // (1024 when 0); the buffer is not used.
    bool OpenBuffer(void* buffer, uint32_t size, int32_t mode);
    // Address of the write block and the number of bytes written into it.
    bool DescribeBlock(void** address, uint32_t* size);
    bool GrowBlock(uint32_t extra);

    bool IsStreamBased(int32_t unused) override;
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
    int32_t GetDescriptor() override;
    bool CreateCompressedReader(int32_t value) override;
    bool StartCompressedReading() override;
    bool StopCompressedReading() override;

    uint32_t Capacity() const { return capacity_; }
    uint32_t Length() const { return length_; }

private:
    void RereadLine();
    bool FetchBlock();

    int32_t handle_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    uint32_t position_ = 0;
    BOOL open_ = 0;
    int32_t mode_ = 0;
    BOOL error_ = 0;
};
