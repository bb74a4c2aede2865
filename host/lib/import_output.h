// Where the host puts an imported document. A pipe, a device or standard output ("-") is
// written directly. A file (through any symbolic links, beside its target) is written under a
// hidden temporary name and replaces the target only once the document is complete and on
// the disk, so a failed, interrupted or crashed import never leaves a partial document under
// the final name. A folder is refused.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32.h"

class ImportOutput {
public:
    ImportOutput() = default;
    ImportOutput(const ImportOutput&) = delete;
    ImportOutput& operator=(const ImportOutput&) = delete;
    // Releases the stream and removes a temporary that was not committed.
    ~ImportOutput() { Discard(); }

    // False with error() set when `out` cannot take a document.
    bool Open(const std::string& out);
    IStream* stream() const { return stream_; }

    // Checks that every byte was written and brings them to the disk; a temporary is then
    // renamed over the target. False with error() set.
    bool Commit();

    const std::string& error() const { return error_; }
    // "cannot write OUT: reason" once a write to the stream failed, else empty.
    std::string WriteFailure() const;

private:
    bool Fail(const std::string& what, int error) {
        error_ = what + ": " + std::strerror(error != 0 ? error : EIO);
        Discard();
        return false;
    }
    void Discard();

    IStream* stream_ = nullptr;
    std::string shown_;      // the name the user gave, for messages
    std::string target_;     // the file that is replaced; empty when written directly
    std::string temporary_;  // beside target_
    std::string error_;
};

// While it lives, SIGINT, SIGTERM and SIGHUP remove the temporary of the open ImportOutput,
// say which signal ended the import and end the program by that signal; SIGXFSZ is ignored,
// so that a file-size limit arrives as a write error. On Windows a console's Ctrl+C, Ctrl+Break
// and closing remove the temporary in the same way.
class ImportSignalGuard {
public:
    ImportSignalGuard();
    ~ImportSignalGuard();
    ImportSignalGuard(const ImportSignalGuard&) = delete;
    ImportSignalGuard& operator=(const ImportSignalGuard&) = delete;
};
