/*
 * Implements reference-counted errors that cannot be ignored silently. ErrorResult holds one
 * reference and drops it in its destructor; if GetError was not called by then, the last Release
 * throws a copy of the error. Message text is looked up on first request and cached in the object.
 * When no error object can be allocated, one static object takes its place.
 */
#include "base/cb_exception.h"

#include <cstring>
#include <new>

#include "base/error_messages.h"
#include "platform/services.h"

// Built at load, so reporting exhausted memory needs no allocation.
CBException g_OutOfMemoryError(BERR_OUT_OF_MEMORY);

CBException::CBException(BErrorCode code, int32_t value1, uint8_t heapOwned, uint8_t unread,
                         int32_t value2, int32_t value3)
    : m_code(code),
      m_heapOwned(heapOwned),
      m_unread(unread),
      m_value3(value3),
      m_value2(value2),
      m_value1(value1) {
    m_buffer[0] = '\0';
}

CBException::CBException(const CBException& other)
    : std::exception(other),
      m_code(other.m_code),
      m_heapOwned(0),
      m_unread(0),
      m_value3(other.m_value3),
      m_value2(other.m_value2),
      m_value1(other.m_value1) {
    m_buffer[0] = '\0';
    if (other.m_message != nullptr) {
        SetMessage(other.m_message);
    }
}

CBException::~CBException() {
    FreeMessage();
}

void CBException::FreeMessage() const noexcept {
    // Only a long message is a heap block; a short one points into the object itself.
    if (m_message != nullptr && m_message != m_buffer) {
        delete[] m_message;
    }
    m_message = nullptr;
}

void CBException::SetMessage(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    const size_t size = strlen(text) + 1;
    // The size includes the terminator: 511 characters still fit the buffer, 512 go to the heap.
    if (size <= kMessageBufferSize) {
        // The text may be our own cached message.
        memmove(m_buffer, text, size);
        FreeMessage();
        m_message = m_buffer;
        return;
    }
    // Allocating and copying before the old message is freed keeps it intact if new throws, and
    // lets text point into it.
    char* const copy = new char[size];
    memcpy(copy, text, size);
    FreeMessage();
    m_message = copy;
}

// The first lookup wins: later calls return the cached text even for another instance.
const char* CBException::LookUp(HINSTANCE instance) const noexcept {
    if (m_message == nullptr) {
        LoadErrorString(instance, static_cast<uint32_t>(m_code), m_buffer, kMessageBufferSize);
        m_message = m_buffer;
    }
    return m_message;
}

const char* CBException::what() const noexcept {
    return LookUp(GetMainModuleInstance());
}

const char* CBException::GetMessage(HINSTANCE instance) {
    return LookUp(instance);
}

void CBException::Throw() const {
    throw CBException(*this);
}

int32_t CBException::AddRef() {
    return m_refCount.fetch_add(1) + 1;
}

int32_t CBException::Release() {
    const int32_t left = m_refCount.fetch_sub(1) - 1;
    if (left > 0) {
        return left;
    }
    const bool owned = m_heapOwned != 0 && this != &g_OutOfMemoryError;
    // Throwing while another exception unwinds the stack would end the program, so the error is
    // then dropped quietly.
    if (m_unread != 0 && m_code != BERR_NONE && std::uncaught_exceptions() == 0) {
        try {
            // The thrown copy is independent of this object, which can therefore be deleted before
            // the rethrow.
            Throw();
        } catch (...) {
            if (owned) {
                delete this;
            }
            throw;
        }
    }
    if (owned) {
        delete this;
    }
    return 0;
}

void InitOutOfMemoryException() {
    g_OutOfMemoryError.FreeMessage();
    g_OutOfMemoryError.m_code = BERR_OUT_OF_MEMORY;
    g_OutOfMemoryError.m_refCount.store(0);
    g_OutOfMemoryError.m_heapOwned = 0;
    g_OutOfMemoryError.m_unread = 0;
    g_OutOfMemoryError.m_value1 = 0;
    g_OutOfMemoryError.m_value2 = 0;
    g_OutOfMemoryError.m_value3 = 0;
}

void ReleaseOutOfMemoryError() {
    g_OutOfMemoryError.FreeMessage();
}

ErrorResult::ErrorResult(BErrorCode code, int32_t value1, int32_t value2, int32_t value3) {
    if (code != BERR_NONE) {
        Assign(code, value1, value2, value3);
    }
}

ErrorResult::~ErrorResult() noexcept(false) {
    CBException* const error = m_error;
    // Cleared first, because Release may leave by an exception.
    m_error = nullptr;
    if (error != nullptr) {
        error->Release();
    }
}

void ErrorResult::Assign(BErrorCode code, int32_t value1, int32_t value2, int32_t value3) {
    if (m_error != nullptr) {
        CBException* const old = m_error;
        m_error = nullptr;
        // Marking the old error read keeps its Release from throwing.
        old->SetUnread(false);
        old->Release();
    }
    if (code == BERR_NONE) {
        return;
    }
    CBException* error = nullptr;
    try {
        error = new CBException(code, value1, 1, 1, value2, value3);
    } catch (const std::bad_alloc&) {
        error = nullptr;
    }
    if (error == nullptr) {
        error = &g_OutOfMemoryError;
        // The static object is normally marked read, so it needs the flag set to be thrown like a
        // heap one. The requested code and values are lost; the caller sees 102.
        error->SetUnread(true);
    }
    error->AddRef();
    m_error = error;
}

BErrorCode ErrorResult::GetError() {
    if (m_error == nullptr) {
        return BERR_NONE;
    }
    m_error->SetUnread(false);
    return m_error->GetCode();
}
