/*
 * Tests error objects, their holders and the loading of messages, including behaviour when memory
 * runs out. An ErrorResult whose error was never read throws it when the last holder is destroyed,
 * and GetError marks it as read; many tests therefore depend on where a scope ends. The replaced
 * operator new fails while g_failAllocations is set, which forces the shared g_OutOfMemoryError
 * into use. The fixture resets that flag and the shared error between tests.
 */
#include "base/cb_exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "base/error_messages.h"
#include "platform/services.h"

namespace {

// While set, every operator new of this program fails.
bool g_failAllocations = false;

}  // namespace

// This replaces allocation for the whole program, the test framework included, so tests keep the
// flag set only around the statements that are meant to fail.
void* operator new(size_t size) {
    if (g_failAllocations) {
        throw std::bad_alloc();
    }
    // malloc may answer null for size 0, while operator new must return a real pointer; asking for
    // one byte settles that.
    if (void* block = malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
// Forwarding makes the failure flag cover arrays as well.
void* operator new[](size_t size) {
    return operator new(size);
}
// Blocks come from malloc above, so the delete forms must be replaced along with new and give them
// back to free.
void operator delete(void* block) noexcept {
    free(block);
}
void operator delete[](void* block) noexcept {
    free(block);
}
void operator delete(void* block, size_t) noexcept {
    free(block);
}
void operator delete[](void* block, size_t) noexcept {
    free(block);
}

namespace {

class ErrorObjects : public ::testing::Test {
protected:
    void SetUp() override { InitOutOfMemoryException(); }
    void TearDown() override {
        // Allocation is restored first, in case a test ended early with the flag set; then the
        // shared error drops whatever count or unread mark is left.
        g_failAllocations = false;
        InitOutOfMemoryException();
    }
};

// Returns the result by value, so the caller's variable becomes the holder and its scope decides
// when an unread error is thrown.
ErrorResult Fails(BErrorCode code) {
    return ErrorResult(code);
}

TEST_F(ErrorObjects, EmptyResult) {
    ErrorResult result(BERR_NONE);
    EXPECT_EQ(result.Get(), nullptr);
    EXPECT_EQ(result.GetError(), BERR_NONE);
    EXPECT_NO_THROW({ ErrorResult other = Fails(BERR_NONE); });
}

TEST_F(ErrorObjects, ReadErrorIsDroppedSilently) {
    // Get leaves the unread mark alone; it is the GetError call at the end that lets the block
    // close without a throw.
    EXPECT_NO_THROW({
        ErrorResult result = Fails(BERR_FILE_READ);
        ASSERT_NE(result.Get(), nullptr);
        EXPECT_EQ(result.Get()->GetRefCount(), 1);
        EXPECT_TRUE(result.Get()->IsHeapOwned());
        EXPECT_EQ(result.GetError(), BERR_FILE_READ);
    });
}

TEST_F(ErrorObjects, UnreadErrorIsThrownByItsLastHolder) {
    bool caught = false;
    try {
        // Nothing reads the result, so its destructor throws as the try block ends. What arrives
        // is a copy, neither heap-owned nor unread.
        ErrorResult result = Fails(BERR_FILE_READ);
    } catch (const CBException& e) {
        caught = true;
        EXPECT_EQ(e.GetCode(), BERR_FILE_READ);
        EXPECT_FALSE(e.IsHeapOwned());
        EXPECT_FALSE(e.IsUnread());
    }
    EXPECT_TRUE(caught);

    // Catchable as the standard exception, with the message as its text.
    try {
        ErrorResult result = Fails(BERR_HEADER_RECORD);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to write header record");
    }
}

TEST_F(ErrorObjects, NoThrowWhileAnotherExceptionPropagates) {
    try {
        ErrorResult result = Fails(BERR_FILE_READ);
        // Unwinding destroys the unread result. A second exception escaping from its destructor
        // would end the program through std::terminate, so the holder must keep quiet.
        throw std::runtime_error("first");
    } catch (const CBException&) {
        FAIL() << "the unread error was thrown during unwinding";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

TEST_F(ErrorObjects, ReplacingAnUnreadErrorDropsIt) {
    ErrorResult result = Fails(BERR_FILE_READ);
    // Assigning over an unread error discards it without a throw; only destruction reports one.
    EXPECT_NO_THROW(result.Assign(BERR_FILE_WRITE));
    EXPECT_EQ(result.GetError(), BERR_FILE_WRITE);
    EXPECT_NO_THROW(result.Assign(BERR_NONE));
    EXPECT_EQ(result.Get(), nullptr);
}

TEST_F(ErrorObjects, NoMemoryForTheErrorGivesTheOutOfMemoryError) {
    // With no memory for a new error both holders share one object, hence the count of 2. At the
    // end of the block second goes first and merely lowers the count; first is then the last
    // holder and throws.
    EXPECT_THROW(
        {
            g_failAllocations = true;
            ErrorResult first(BERR_FILE_WRITE);
            ErrorResult second(BERR_FILE_WRITE);
            g_failAllocations = false;
            EXPECT_EQ(first.Get(), &g_OutOfMemoryError);
            EXPECT_EQ(second.Get(), &g_OutOfMemoryError);
            EXPECT_EQ(g_OutOfMemoryError.GetRefCount(), 2);
            EXPECT_EQ(g_OutOfMemoryError.GetCode(), BERR_OUT_OF_MEMORY);
            EXPECT_TRUE(g_OutOfMemoryError.IsUnread());
        },
        CBException);
    EXPECT_EQ(g_OutOfMemoryError.GetRefCount(), 0);

    // Destroying both unread throws once, at the second.
    int thrown = 0;
    try {
        g_failAllocations = true;
        ErrorResult first(BERR_FILE_WRITE);
        {
            ErrorResult second(BERR_FILE_WRITE);
            // Allocation works again before either holder is destroyed, so only the construction
            // runs without memory.
            g_failAllocations = false;
        }
    } catch (const CBException& e) {
        ++thrown;
        EXPECT_EQ(e.GetCode(), BERR_OUT_OF_MEMORY);
    }
    // Needed when an exception leaves the block before the flag is lowered there.
    g_failAllocations = false;
    EXPECT_EQ(thrown, 1);
}

TEST_F(ErrorObjects, MessagesComeFromTheStringTable) {
    CBException header(BERR_HEADER_RECORD);
    EXPECT_STREQ(header.GetMessage(GetModuleInstance()), "Failed to write header record");
    // Code 99 has no string of its own and gets the general text.
    CBException missing(static_cast<BErrorCode>(99));
    EXPECT_STREQ(missing.GetMessage(GetModuleInstance()), "An undefined error has occurred");
    EXPECT_TRUE(missing.HasInlineMessage());

    // Cached: another module gives the same text.
    int other = 0;
    // The address of a local stands in for a module without strings. The text was cached by the
    // first call, so the handle makes no difference here.
    EXPECT_STREQ(header.GetMessage(reinterpret_cast<HINSTANCE>(&other)),
                 "Failed to write header record");
    // A new object has no cached text, so the same handle now leads to the fallback with the
    // number.
    CBException elsewhere(BERR_HEADER_RECORD);
    EXPECT_STREQ(elsewhere.GetMessage(reinterpret_cast<HINSTANCE>(&other)),
                 "Undefined error - 5012");
}

TEST_F(ErrorObjects, LongMessagesGetTheirOwnBlock) {
    CBException e(BERR_FILE_READ);
    // 511 characters and the terminator fill 512 bytes, the longest text kept inline; one more
    // character moves it to a separate block.
    const std::string fits(511, 'a');
    e.SetMessage(fits.c_str());
    EXPECT_TRUE(e.HasInlineMessage());
    EXPECT_EQ(e.GetMessage(GetModuleInstance()), fits);
    const std::string longer(512, 'b');
    e.SetMessage(longer.c_str());
    EXPECT_FALSE(e.HasInlineMessage());
    EXPECT_EQ(e.GetMessage(GetModuleInstance()), longer);

    const CBException copy(e);
    EXPECT_EQ(std::string(copy.what()), longer);
    EXPECT_EQ(copy.GetCode(), BERR_FILE_READ);
    // The source is the very block being replaced, so it must be copied before that block is
    // released.
    e.SetMessage(e.what());  // its own text
    EXPECT_EQ(std::string(e.what()), longer);
    e.SetMessage("short");
    EXPECT_TRUE(e.HasInlineMessage());
    EXPECT_STREQ(e.what(), "short");

    // The long string already exists, so the failure falls on the message's own block; the
    // previous text has to survive it.
    g_failAllocations = true;
    EXPECT_THROW(e.SetMessage(longer.c_str()), std::bad_alloc);
    g_failAllocations = false;
    EXPECT_STREQ(e.what(), "short");
}

TEST_F(ErrorObjects, CopyKeepsValuesAndClearsFlags) {
    CBException e(BERR_FILE_WRITE, 1, 1, 1, 2, 3);
    const CBException copy(e);
    EXPECT_EQ(copy.GetValue1(), 1);
    EXPECT_EQ(copy.GetValue2(), 2);
    EXPECT_EQ(copy.GetValue3(), 3);
    EXPECT_FALSE(copy.IsHeapOwned());
    EXPECT_FALSE(copy.IsUnread());
    // A copy starts without holders, whatever the count of its source.
    EXPECT_EQ(copy.GetRefCount(), 0);
    try {
        e.Throw();
    } catch (const CBException& thrown) {
        EXPECT_EQ(thrown.GetCode(), BERR_FILE_WRITE);
        EXPECT_EQ(thrown.GetValue3(), 3);
    }
}

TEST(LoadErrorString, FallsBackAndCuts) {
    char buffer[64];
    EXPECT_EQ(LoadErrorString(GetModuleInstance(), 201, buffer, sizeof buffer), 24u);
    EXPECT_STREQ(buffer, "Unable to open the file.");
    // The size includes the terminator, and the result does not: 7 bytes hold the 6 characters of
    // "Unable".
    EXPECT_EQ(LoadErrorString(GetModuleInstance(), 201, buffer, 7), 6u);
    EXPECT_STREQ(buffer, "Unable");
    LoadErrorString(GetModuleInstance(), 12345, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "An undefined error has occurred");
    LoadErrorString(GetModuleInstance(), 12345, buffer, 10);
    EXPECT_STREQ(buffer, "An undefi");
    int other = 0;
    // The largest 32-bit id must print as an unsigned number, not as -1.
    LoadErrorString(reinterpret_cast<HINSTANCE>(&other), 4294967295u, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Undefined error - 4294967295");
    // A buffer of size 0 has no room even for a terminator, and the answer is 0.
    EXPECT_EQ(LoadErrorString(GetModuleInstance(), 201, buffer, 0), 0u);

    // A buffer beyond the 16-bit count still receives the text.
    std::string big(70000, 'x');
    // 70000 does not fit in 16 bits; cutting it off would leave 4464.
    LoadErrorString(GetModuleInstance(), 201, big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_STREQ(big.c_str(), "Unable to open the file.");
}

}  // namespace
