// The file through which a Qnd document reaches the host: an OryxStreamFile over a costream
// on a COM IStream.
#pragma once

#include "files/costream.h"
#include "files/oryx_stream_file.h"

class OryxOleStream : public OryxStreamFile {
public:
    // Builds a costream on `stream`; the costream owns one reference to it from here on and
    // gives it back at Close (the caller adds that reference). The buffer size is not used.
    OryxOleStream(IStream* stream, int32_t bufferSize, BOOL reportErrors, BOOL throwExceptions);
    ~OryxOleStream() override;

    bool IsStreamBased(int32_t unused) override;
    bool IsOpen() override;
    uint32_t GetSize() override;
    // Writes pending output and releases the IStream; later writes fail.
    void Close() override;
    virtual HRESULT SetSize(uint32_t size);
    virtual bool OpenByPath(PathName path, uint32_t mode, uint32_t share);
    virtual bool AttachStream(IStream* stream);

    costream* Costream() const;
};
