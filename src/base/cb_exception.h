// Error objects: CBException (a code with its cached message) and ErrorResult, the
// one-pointer holder that throws an error nobody read when it lets go of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "base/error_codes.h"
#include "platform/win32.h"

class CBException : public std::exception {
public:
    static constexpr uint32_t kMessageBufferSize = 512;

    explicit CBException(BErrorCode code, int32_t value1 = 0, uint8_t heapOwned = 0,
                         uint8_t unread = 0, int32_t value2 = 0, int32_t value3 = 0);
    // Copies the code, the message and the values; the copy is unowned and read.
    CBException(const CBException& other);
    CBException& operator=(const CBException&) = delete;
    ~CBException() override;

    // The cached text; looked up in the main program's string table when none is cached.
    const char* what() const noexcept override;
    // Throws a copy of this object.
    [[noreturn]] virtual void Throw() const;
    // The message of the code from instance's string table, looked up once and cached.
    virtual const char* GetMessage(HINSTANCE instance);

    int32_t AddRef();
    // The last release throws a copy when the error is unread, has a code and no exception
    // is propagating; a heap-owned object is deleted then too. Answers the remaining count.
    int32_t Release();
    // Stores a copy of text as the cached message; throws std::bad_alloc for a long text
    // when the heap is exhausted.
    void SetMessage(const char* text);

    BErrorCode GetCode() const { return m_code; }
    int32_t GetRefCount() const { return m_refCount.load(); }
    bool IsHeapOwned() const { return m_heapOwned != 0; }
    bool IsUnread() const { return m_unread != 0; }
    void SetUnread(bool unread) { m_unread = unread ? 1 : 0; }
    // True when the message is held in the object's own buffer.
    bool HasInlineMessage() const { return m_message == m_buffer; }
    int32_t GetValue1() const { return m_value1; }
    int32_t GetValue2() const { return m_value2; }
    int32_t GetValue3() const { return m_value3; }

private:
    friend void InitOutOfMemoryException();
    friend void ReleaseOutOfMemoryError();

    const char* LookUp(HINSTANCE instance) const noexcept;
    void FreeMessage() const noexcept;

    BErrorCode m_code;
    std::atomic<int32_t> m_refCount{0};
    uint8_t m_heapOwned;
    uint8_t m_unread;
    mutable char* m_message = nullptr;
    mutable char m_buffer[kMessageBufferSize];
    int32_t m_value3;
    int32_t m_value2;
    int32_t m_value1;
};

// The error that stands in when no memory is left for an error object: BERR_OUT_OF_MEMORY,
// unowned.
extern CBException g_OutOfMemoryError;
// Returns g_OutOfMemoryError to its state at load (no references, flags clear, no message).
void InitOutOfMemoryException();
// Frees what g_OutOfMemoryError holds, as its destructor does; for unload.
void ReleaseOutOfMemoryError();

// Returned by value (never copied): null for success, else one reference to an error.
class ErrorResult {
public:
    ErrorResult() = default;
    // Empty for code 0.
    ErrorResult(BErrorCode code, int32_t value1 = 0, int32_t value2 = 0,  // NOLINT: a code
                int32_t value3 = 0);
    ErrorResult(const ErrorResult&) = delete;
    ErrorResult& operator=(const ErrorResult&) = delete;
    // Releases the held error, which throws it as a CBException when nobody read it.
    ~ErrorResult() noexcept(false);

    // Replaces the held error (the old one is dropped unread, never thrown); code 0 empties.
    void Assign(BErrorCode code, int32_t value1 = 0, int32_t value2 = 0, int32_t value3 = 0);
    // The held code (0 when empty); marks the error read.
    BErrorCode GetError();
    const CBException* Get() const { return m_error; }

private:
    CBException* m_error = nullptr;
};
