/*
 * Lets libtiff work on a vcFile, which it receives as client data and hands back to the procedures
 * here. They catch exceptions, since none may unwind through libtiff, and split or refuse counts
 * and offsets too large for the 32-bit vcFile calls. TiffFileSession sets the order: open the
 * file, install the tag extender, open the TIFF, then close the TIFF before the file.
 */
#include "import/tiff_client.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

vcFile* FileOf(thandle_t handle) {
    return static_cast<vcFile*>(handle);
}

// The largest count handed to one vcFile call.
constexpr uint64_t kMaxChunk = 0x7FFFFFFF;

}  // namespace

tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    if (count <= 0) {
        return 0;
    }
    try {
        auto* out = static_cast<uint8_t*>(buffer);
        uint64_t total = 0;
        const auto wanted = static_cast<uint64_t>(count);
        while (total < wanted) {
            // Requests above the limit are split: 3221225472 bytes become one call for 2147483647
            // and one for 1073741825.
            const auto chunk = static_cast<uint32_t>(std::min(wanted - total, kMaxChunk));
            const uint32_t got = FileOf(handle)->Read(out + total, chunk, false);
            total += got;
            // A short read ends the loop, and the smaller total tells libtiff that the request was
            // not met.
            if (got < chunk) {
                break;
            }
        }
        return static_cast<tmsize_t>(total);
    } catch (...) {
        // Nothing may unwind through libtiff.
        return 0;
    }
}

tmsize_t TiffWriteProc(thandle_t handle, void* buffer, tmsize_t count) {
    if (count <= 0 || static_cast<uint64_t>(count) > kMaxChunk) {
        return 0;
    }
    try {
        FileOf(handle)->Write(buffer, static_cast<uint32_t>(count));
        return count;
    } catch (...) {
        return 0;
    }
}

toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence) {
    constexpr auto kFailed = static_cast<toff_t>(-1);
    if (offset == kFailed || whence < 0 || whence > 2) {
        return kFailed;
    }
    const auto signedOffset = static_cast<int64_t>(offset);
    // An absolute offset is compared unsigned, so a huge one cannot pass as negative; a relative
    // one is read as signed, so 0xFFFFFFFFFFFFFFF6 is a step back of 10.
    if (whence == SEEK_SET ? offset > static_cast<toff_t>(std::numeric_limits<int32_t>::max())
                           : signedOffset > std::numeric_limits<int32_t>::max() ||
                                 signedOffset < std::numeric_limits<int32_t>::min()) {
        return kFailed;
    }
    try {
        const uint32_t reached =
            FileOf(handle)->Seek(static_cast<int32_t>(signedOffset), static_cast<int32_t>(whence));
        // libtiff never seeks to the start of a valid file; 0 is the file's failure answer.
        if (reached == 0) {
            return kFailed;
        }
        return reached;
    } catch (...) {
        return kFailed;
    }
}

int TiffCloseProc(thandle_t handle) {
    try {
        FileOf(handle)->Close();
    } catch (...) {
    }
    return 0;
}

toff_t TiffSizeProc(thandle_t handle) {
    try {
        vcFile* file = FileOf(handle);
        // GetLength leaves the file at its start; libtiff expects the position to stay.
        const uint32_t position = file->Seek(0, kSeekFromCurrent);
        const uint32_t length = file->GetLength();
        if (position != 0 &&
            position <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            file->Seek(static_cast<int32_t>(position), kSeekFromStart);
        }
        return length;
    } catch (...) {
        return 0;
    }
}

int TiffMapProc(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
    // Zero tells libtiff that there is no mapping, so it falls back to the read and seek
    // procedures.
    return 0;
}

void TiffUnmapProc(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

void RegisterPhotoshopLayerTag(TIFF* tif) {
    // Static because libtiff keeps the pointer to the name, not a copy.
    static char name[] = "Photoshop_Layer";
    // The 1 before the name makes the count part of the value: TIFFGetField then takes a count
    // pointer and a data pointer.
    static const TIFFFieldInfo info[] = {
        {kPhotoshopLayerTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 0, 1,
         name},
    };
    TIFFMergeFieldInfo(tif, info, 1);
}

void InstallPhotoshopLayerTagExtender() {
    TIFFSetTagExtender(RegisterPhotoshopLayerTag);
}

TIFF* OpenTiffClient(vcFile* file, const char* name, const char* mode) {
    return TIFFClientOpen(name, mode, file, TiffReadProc, TiffWriteProc, TiffSeekProc,
                          TiffCloseProc, TiffSizeProc, TiffMapProc, TiffUnmapProc);
}

TIFF* OpenTiffFile(vcFile* file, const char* mode) {
    return OpenTiffClient(file, "TIFF IMAGE", mode);
}

TiffFileSession::TiffFileSession(const char16_t* path)
    : m_file(std::u16string(path != nullptr ? path : u"")) {
    if (path == nullptr || *path == u'\0') {
        return;
    }
    m_file.Open(kFileModeRead);
    // Must precede the open, which already reads the first directory and its tags.
    InstallPhotoshopLayerTagExtender();
    m_tif = OpenTiffFile(&m_file, "rb");
}

TiffFileSession::~TiffFileSession() {
    // TIFFClose still calls the procedures on m_file, so it goes first. The close after it also
    // covers a file that libtiff refused.
    if (m_tif != nullptr) {
        TIFFClose(m_tif);
    }
    m_file.Close();
}
