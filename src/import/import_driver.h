// The import driver: one TIFF file becomes one Qnd document on the host's stream.
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CQndExport;

// The user setting: HKEY_CURRENT_USER\Software\Quenda\RasterGate, value "LayersAsObjects"
// (REG_DWORD, non-zero = on). On when the key or the value cannot be read.
inline constexpr const char16_t* kSettingsKey = u"Software\\Quenda\\RasterGate";
inline constexpr const char16_t* kLayersAsObjectsValue = u"LayersAsObjects";

// Writes the whole document of the TIFF at `path` (null counts as empty) through a started
// exporter. S_OK, or the result of the failure report: a COM error object for `reporter`
// whose description is the message, handed to the calling thread (DISP_E_EXCEPTION, or
// E_OUTOFMEMORY when the report cannot be built). No exception leaves it.
HRESULT ImportTiffDocument(CQndExport* exporter, const char16_t* path, REFCLSID reporter);

// The filter's import operation: creates an exporter, starts it on `stream` (E_FAIL without
// an error object when either fails), runs ImportTiffDocument and deletes the exporter.
HRESULT ImportTiffToStream(const char16_t* path, IStream* stream, REFCLSID reporter);
