/*
 * Supplies the defaults of the file family by routing small operations to the virtual reads and
 * writes that subclasses implement, and gathers error handling in one place. An error is recorded
 * in the global state first, then the file is marked bad, then the error is reported and cleared.
 */
#include "files/oryx_file.h"

#include "base/error_state.h"

OryxFile::OryxFile(BOOL reportErrors, BOOL throwExceptions)
    : reportErrors_(reportErrors), throwExceptions_(throwExceptions) {}

OryxFile::~OryxFile() = default;

// Without a state of its own, the base derives all three answers from IsEof; a subclass that
// tracks errors overrides them.
bool OryxFile::IsGood() {
    return !IsEof();
}
bool OryxFile::IsBad() {
    return IsEof();
}
bool OryxFile::IsFail() {
    return IsEof();
}

OryxFile& OryxFile::Flush() {
    return *this;
}
OryxFile& OryxFile::Get(char& c) {
    return ReadChar(c);
}
OryxFile& OryxFile::Put(char c) {
    return Write(&c, 1);
}
OryxFile& OryxFile::ReadByte(void* place) {
    return Read(place, 1);
}
OryxFile& OryxFile::WriteOneByte(const OneByteSource& source) {
    return Write(source.byte, 1);
}

BOOL OryxFile::SetReportErrors(BOOL report) {
    const BOOL old = reportErrors_;
    reportErrors_ = report;
    return old;
}

BOOL OryxFile::SetThrowExceptions(BOOL throwExceptions) {
    const BOOL old = throwExceptions_;
    throwExceptions_ = throwExceptions;
    return old;
}

BOOL OryxFile::GetReportErrors() {
    return reportErrors_;
}
BOOL OryxFile::GetThrowExceptions() {
    return throwExceptions_;
}

// The id picks the virtual recorder, so subclasses can change how compression or file errors are
// recorded; other ids go straight to SetError.
void OryxFile::GotError(int32_t id) {
    if (id >= kErrorCompressionFirst && id <= kErrorCompressionLast) {
        RecordCompressionError(id);
    } else if (id == kErrorFileRead || id == kErrorFileWrite || id == kErrorFileOpen) {
        RecordFileError(id);
    } else {
        SetError(id, 0);
    }
    SetBad();
    ReportAndClearError();
}

int32_t OryxFile::GotErrorWithText(int32_t id, const char* text) {
    SetErrorWithText(id, text, 0);
    SetBad();
    ReportAndClearError();
    return 0;
}

bool OryxFile::GetDisplayName(StringBase& /*out*/) {
    return false;
}

PathName OryxFile::GetPathName() {
    return PathName();
}

bool OryxFile::RecordFileError(int32_t id) {
    SetErrorWithText(id, nullptr, 0);
    return true;
}

bool OryxFile::RecordCompressionError(int32_t id) {
    SetErrorWithText(id, nullptr, 0);
    return true;
}

bool OryxFile::IsCompressed() {
    return compressed_ != 0;
}

bool OryxFile::SetCompression(bool on) {
    compressed_ = on ? 1 : 0;
    if (!on) {
        return StopCompressedReading();
    }
    // The flag is already set while the reader starts and is taken back on failure, so
    // IsCompressed does not stay true without a started reader.
    const bool started = StartCompressedReading();
    if (!started) {
        compressed_ = 0;
    }
    return started;
}
