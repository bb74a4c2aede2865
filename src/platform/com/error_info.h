// COM error objects: the thread's current error object (SetErrorInfo / GetErrorInfo) and the
// object that CreateErrorInfo builds.
//
// The calling thread's error object is process-wide state of the COM run-time. On Linux a
// program and a module it loads each carry a copy of this layer, so the copies agree on one
// run-time: the main program exports RgOleErrorRuntime (see the host's build), and a copy in a
// loaded module forwards to it when it finds that symbol. Without it each copy keeps its own.
#pragma once

#include "platform/com/com.h"
#include "platform/win_types.h"

constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// Text out-parameters are BSTRs the caller frees with SysFreeString (null when not set).
struct IErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// A new, empty error object (reference count 1); it answers IErrorInfo as well.
HRESULT CreateErrorInfo(ICreateErrorInfo** created);
// Replaces the calling thread's error object (null clears it); the thread keeps a reference.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the calling thread's error object to the caller and clears it: S_OK with the object,
// S_FALSE with null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// The run-time's table, exported by the main program so that loaded modules share it.
struct RgOleErrorRuntimeTable {
    HRESULT (*createErrorInfo)(ICreateErrorInfo** created);
    HRESULT (*setErrorInfo)(ULONG reserved, IErrorInfo* info);
    HRESULT (*getErrorInfo)(ULONG reserved, IErrorInfo** info);
};
extern "C" const RgOleErrorRuntimeTable* RgOleErrorRuntime();
