/*
 * Keeps narrow text in a buffer described by one pointer and one capacity, which a heap-based
 * class shares with a derived class that starts out in an inline array. Assignment goes through
 * CopyWhole, which reuses the buffer when the text fits and otherwise gets a larger one from the
 * virtual Alloc. The editing methods keep to the capacity they find. Before the base class frees a
 * buffer, the derived class must detach its inline array, which it does in Alloc and in its
 * destructor.
 */
#include "base/string_base.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/win32.h"

namespace {

// Length of text within a buffer of capacity bytes (its terminator is inside the buffer).
int32_t BoundedLength(const char* text, int32_t capacity) {
    // Without a terminator inside the buffer the answer is capacity itself, which is why callers
    // that copy cut the length to capacity - 1.
    if (text == nullptr || capacity <= 0) {
        return 0;
    }
    return static_cast<int32_t>(strnlen(text, static_cast<size_t>(capacity)));
}

}  // namespace

StringBase::StringBase(const StringBase& other) {
    if (other.m_text != nullptr && other.m_capacity > 0) {
        // Takes over the other buffer's capacity, not just its text length, so the copy has the
        // same room for appending.
        m_text = new char[static_cast<size_t>(other.m_capacity)];
        m_capacity = other.m_capacity;
        const int32_t length = std::min(other.Length(), m_capacity - 1);
        memcpy(m_text, other.m_text, static_cast<size_t>(length));
        m_text[length] = '\0';
    }
}

StringBase& StringBase::operator=(const StringBase& other) {
    if (this != &other) {
        if (other.m_text == nullptr) {
            // Assigning from an object without a buffer empties the text but keeps this buffer and
            // its capacity.
            if (m_text != nullptr) {
                m_text[0] = '\0';
            }
        } else {
            CopyWhole(other.m_text);
        }
    }
    return *this;
}

StringBase::~StringBase() {
    delete[] m_text;
}

bool StringBase::Alloc(int32_t n) {
    // Worked out in 64 bits so that a large n cannot overflow before the check. A negative n
    // counts as 0 and gives 2 bytes; 256 gives 514.
    const int64_t capacity = 2 * static_cast<int64_t>(std::max(n, 0)) + 2;
    if (capacity > INT32_MAX) {
        throw std::bad_alloc();
    }
    // The new buffer is obtained before the old one is freed, so if new throws, the members are
    // still as they were on entry to this method.
    char* const text = new char[static_cast<size_t>(capacity)];
    delete[] m_text;
    m_text = text;
    m_capacity = static_cast<int32_t>(capacity);
    m_text[0] = '\0';
    return true;
}

void StringBase::CopyWhole(const char* text) {
    const size_t length = text != nullptr ? strlen(text) : 0;
    if (m_text != nullptr && length < static_cast<size_t>(m_capacity)) {
        // text may point into this very buffer, so the ranges can overlap and memcpy would not do.
        memmove(m_text, text != nullptr ? text : "", length);
        m_text[length] = '\0';
        return;
    }
    if (length > static_cast<size_t>(INT32_MAX) - 2) {
        throw std::bad_alloc();
    }
    const std::string keep(text != nullptr ? text : "", length);  // text may be in our buffer
    // Half the length is enough because Alloc doubles it and adds 2: 600 characters give 602
    // bytes, and 601 also give 602, which still holds the terminator.
    Alloc(static_cast<int32_t>(length / 2));
    memcpy(m_text, keep.data(), length);
    m_text[length] = '\0';
}

int32_t StringBase::Length() const {
    return BoundedLength(m_text, m_capacity);
}

void StringBase::Assign(const StringBase& other) {
    if (m_text == nullptr || other.m_text == nullptr || m_capacity <= 0) {
        return;
    }
    // Unlike operator=, this never replaces the buffer; a text that is too long is cut.
    const int32_t length = std::min(other.Length(), m_capacity - 1);
    memmove(m_text, other.m_text, static_cast<size_t>(length));
    m_text[length] = '\0';
}

void StringBase::Append(const StringBase& other) {
    if (m_text == nullptr || other.m_text == nullptr || this == &other) {
        if (this == &other && m_text != nullptr) {
            // Appending a text to itself reads from a copy, so the source stays unchanged while
            // the buffer is written: "ab" becomes "abab".
            const StringBase copy(other);
            AppendLimited(m_text, copy.m_text, m_capacity - 1);
        }
        return;
    }
    AppendLimited(m_text, other.m_text, m_capacity - 1);
}

void StringBase::Left(StringBase* destination, int32_t n) const {
    if (m_text == nullptr || destination == nullptr || destination->m_text == nullptr ||
        destination->m_capacity <= 0) {
        return;
    }
    // The smallest of the request, the text and the destination's room wins; a negative n copies
    // nothing. memmove allows destination to be this object.
    const int32_t count = std::min({std::max(n, 0), Length(), destination->m_capacity - 1});
    memmove(destination->m_text, m_text, static_cast<size_t>(count));
    destination->m_text[count] = '\0';
}

void StringBase::Right(StringBase* destination, int32_t n) const {
    if (m_text == nullptr || destination == nullptr || destination->m_text == nullptr ||
        destination->m_capacity <= 0) {
        return;
    }
    const int32_t length = Length();
    const int32_t start = length - std::min(std::max(n, 0), length);
    // A small destination loses the end of the tail, not its start: the last 2 characters of
    // "hello" are "lo", but a capacity of 2 receives "l".
    const int32_t count = std::min(length - start, destination->m_capacity - 1);
    memmove(destination->m_text, m_text + start, static_cast<size_t>(count));
    destination->m_text[count] = '\0';
}

void StringBase::Remove(int32_t start, int32_t count) {
    if (m_text == nullptr) {
        return;
    }
    const int32_t length = Length();
    // start is clamped first because the bound for count depends on it. Removing 10 characters
    // from position 1 of "hello" cuts count to 4 and leaves "h".
    start = std::clamp(start, 0, length);
    count = std::clamp(count, 0, length - start);
    memmove(m_text + start, m_text + start + count, static_cast<size_t>(length - start - count));
    m_text[length - count] = '\0';
}

String_256::String_256() {
    // m_text points into the object itself, so a memberwise copy would point at the other object's
    // array. The copy constructor therefore starts here and then assigns the text.
    m_text = m_inline;
    m_capacity = kInlineSize;
    m_inline[0] = '\0';
}

String_256::String_256(const char* text) : String_256() {
    *this = text;
}

String_256::String_256(const String_256& other) : String_256() {
    *this = other;
}

String_256& String_256::operator=(const String_256& other) {
    if (this != &other) {
        // Nothing is cut to 513 here: a longer heap text moves this object to the heap too.
        CopyWhole(other.m_text);
    }
    return *this;
}

String_256& String_256::operator=(const char* text) {
    const size_t length = text != nullptr ? strnlen(text, kInlineSize - 1) : 0;
    // The text is cut and copied aside first, so it may come from this object's own buffer.
    char copy[kInlineSize];
    memcpy(copy, text != nullptr ? text : "", length);
    copy[length] = '\0';
    CopyWhole(copy);
    return *this;
}

String_256::~String_256() {
    if (IsInline()) {
        m_text = nullptr;  // the base frees only a heap text
    }
}

bool String_256::Alloc(int32_t n) {
    // The inline array did not come from new[], so the pointer is cleared before the base method
    // deletes the old buffer.
    if (IsInline()) {
        m_text = nullptr;
        m_capacity = 0;
    }
    return StringBase::Alloc(n);
}

void String_256::AppendChar(char c) {
    const int32_t length = Length();
    // With 514 bytes the last character accepted is the 513th, leaving one byte for the
    // terminator.
    if (m_text != nullptr && length + 1 < m_capacity) {
        m_text[length] = c;
        m_text[length + 1] = '\0';
    }
}

char* AppendLimited(char* text, const char* addition, int32_t limit) {
    if (text == nullptr || addition == nullptr || limit <= 0) {
        return text;
    }
    const size_t textLength = strlen(text);
    const size_t additionLength = strlen(addition);
    if (textLength + additionLength <= static_cast<size_t>(limit)) {
        memmove(text + textLength, addition, additionLength + 1);
        return text;
    }
    // With limit 513 and 510 characters present, 3 more fit whole. Of 4 only 513 - 510 - 1 = 2 are
    // copied, and the terminator goes to position 512.
    const int64_t room = static_cast<int64_t>(limit) - static_cast<int64_t>(textLength) - 1;
    if (room >= 1) {
        memmove(text + textLength, addition, static_cast<size_t>(room));
    }
    text[limit - 1] = '\0';
    return text;
}

bool IsDigitChar(char c) {
    return IsCharAlphaNumericA(c) && !IsCharAlphaA(c);
}
