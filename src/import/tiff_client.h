// libtiff over a vcFile: the client procedures, the open calls and the tag extender that
// registers the Photoshop layer block.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "files/vc_file.h"
#include "files/vc_file_disk.h"

constexpr uint32_t kPhotoshopLayerTag = 37724;

// libtiff client procedures; the client data is the vcFile.
tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t count);
tmsize_t TiffWriteProc(thandle_t handle, void* buffer, tmsize_t count);
toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence);
int TiffCloseProc(thandle_t handle);
toff_t TiffSizeProc(thandle_t handle);
// The file is never mapped: a mapped page that the file no longer backs (the file shrank, the
// medium went away) would arrive as a signal in the host's process instead of a read error.
int TiffMapProc(thandle_t handle, void** base, toff_t* size);
void TiffUnmapProc(thandle_t handle, void* base, toff_t size);

// Registers field 37724 "Photoshop_Layer" (undefined bytes with a 32-bit count) on the handle.
void RegisterPhotoshopLayerTag(TIFF* tif);
// Makes RegisterPhotoshopLayerTag the tag extender of every directory read from now on.
void InstallPhotoshopLayerTagExtender();

TIFF* OpenTiffClient(vcFile* file, const char* name, const char* mode);
// OpenTiffClient under the name "TIFF IMAGE".
TIFF* OpenTiffFile(vcFile* file, const char* mode);

// A TIFF file opened once for all the steps of an import. Handle() is
// null when the file cannot be opened or libtiff refuses it.
class TiffFileSession {
public:
    explicit TiffFileSession(const char16_t* path);
    ~TiffFileSession();
    TiffFileSession(const TiffFileSession&) = delete;
    TiffFileSession& operator=(const TiffFileSession&) = delete;

    TIFF* Handle() const { return m_tif; }

private:
    CFileDisk m_file;
    TIFF* m_tif = nullptr;
};
