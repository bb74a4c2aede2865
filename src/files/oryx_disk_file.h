// A stream file over a standard file stream on a disk file named by a PathName.
#pragma once

#include <fstream>

#include "files/oryx_stream_file.h"

class OryxDiskFile : public OryxStreamFile {
public:
    // The run-time share flag "deny none" that the exporter passes.
    static constexpr uint32_t kCrtShareDenyNone = 0x40;

    OryxDiskFile(int32_t bufferSize, BOOL reportErrors, BOOL throwExceptions);
    ~OryxDiskFile() override;

    bool IsStreamBased(int32_t unused) override;
    bool IsOpen() override;
    // Size of the file on disk; pending output is flushed first.
    uint32_t GetSize() override;
    void Close() override;
    bool GetDisplayName(StringBase& out) override;
    PathName GetPathName() override;
    // A new read-write descriptor on the file (-1 on failure); the file keeps only the last
    // one and closes it when destroyed.
    int32_t GetDescriptor() override;
    // `mode` in the family's bits (files/open_mode.h); the share value has no counterpart
    // here and is accepted as given.
    virtual bool Open(PathName path, uint32_t mode, uint32_t share);

private:
    std::fstream* FileStream() const;
    std::string PathText() const;

    PathName path_;
    int32_t descriptor_ = -1;
};
