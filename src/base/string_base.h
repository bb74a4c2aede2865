// Narrow (ANSI code page) text buffers of fixed capacity.
#pragma once

#include <cstdint>

// A zero-terminated narrow text in a heap buffer of `Capacity()` bytes (or no text at all).
// Copies are deep.
class StringBase {
public:
    StringBase() = default;
    StringBase(const StringBase& other);
    StringBase& operator=(const StringBase& other);
    virtual ~StringBase();

    // Replaces the buffer by an empty text of capacity 2n + 2 bytes; throws std::bad_alloc
    // when the heap is exhausted or the capacity does not fit 32 bits.
    virtual bool Alloc(int32_t n);

    // Copies other's text, cut to Capacity() - 1 characters; nothing when either text is null.
    void Assign(const StringBase& other);
    // Appends other's text within Capacity() - 1 characters; nothing when either is null.
    void Append(const StringBase& other);
    // The first / last n characters into destination, cut to its capacity.
    void Left(StringBase* destination, int32_t n) const;
    void Right(StringBase* destination, int32_t n) const;
    // Deletes count characters from start; both are clamped to the text.
    void Remove(int32_t start, int32_t count);

    char* Text() { return m_text; }
    const char* Text() const { return m_text; }
    int32_t Capacity() const { return m_capacity; }
    // Characters before the terminator; 0 without a text.
    int32_t Length() const;
    bool IsEmpty() const { return m_text == nullptr || m_text[0] == '\0'; }

protected:
    // Copies text (null: empty) into the buffer, growing it through Alloc when it does not fit.
    void CopyWhole(const char* text);

    char* m_text = nullptr;
    int32_t m_capacity = 0;
};

// A text of at most 513 characters held inline; Alloc moves it to the heap.
class String_256 : public StringBase {
public:
    static constexpr int32_t kInlineSize = 514;

    String_256();
    // A null text gives an empty one; a longer text than 513 characters is cut to 513.
    String_256(const char* text);  // NOLINT(google-explicit-constructor): used like a text
    String_256(const String_256& other);
    String_256& operator=(const String_256& other);
    String_256& operator=(const char* text);
    ~String_256() override;

    bool Alloc(int32_t n) override;
    // Appends c when there is room for it and the terminator; otherwise the text is unchanged.
    void AppendChar(char c);

private:
    bool IsInline() const { return m_text == m_inline; }

    char m_inline[kInlineSize];
};

// Appends addition to text; when both together are longer than limit, only
// limit - length(text) - 1 characters of it, and the text ends at position limit - 1.
// Returns text. Null texts and a limit of 0 or less change nothing.
char* AppendLimited(char* text, const char* addition, int32_t limit);

// Alphanumeric and not alphabetic in the ANSI code page.
bool IsDigitChar(char c);
