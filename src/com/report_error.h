// Error reports: builds a COM error object and hands it to the calling thread.
//
// The object's source is the ProgID that the registry holds for clsid (none when the class is
// not registered), its description the text (narrow texts are converted through the ANSI code
// page; a string id is looked up in the module's string table), its GUID iid; a help context
// and help file are set only when a help file is given. Answers result, or DISP_E_EXCEPTION
// when result is 0; E_OUTOFMEMORY when the object cannot be built.
#pragma once

#include "platform/win32.h"

HRESULT AtlReportError(REFCLSID clsid, LPCOLESTR description, REFIID iid = GUID_NULL,
                       HRESULT result = 0);
HRESULT AtlReportError(REFCLSID clsid, LPCOLESTR description, DWORD helpId, LPCOLESTR helpFile,
                       REFIID iid = GUID_NULL, HRESULT result = 0);
HRESULT AtlReportError(REFCLSID clsid, LPCSTR description, REFIID iid = GUID_NULL,
                       HRESULT result = 0);
HRESULT AtlReportError(REFCLSID clsid, LPCSTR description, DWORD helpId, LPCSTR helpFile,
                       REFIID iid = GUID_NULL, HRESULT result = 0);
// instance null: the module this code is linked into.
HRESULT AtlReportError(REFCLSID clsid, UINT descriptionId, REFIID iid = GUID_NULL,
                       HRESULT result = 0, HINSTANCE instance = nullptr);
