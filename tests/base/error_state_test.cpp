/*
 * Tests the global error record and the allocation helpers that leave it alone for size 0. An
 * error is recorded by id, by text, by both, or from a file and line, and the tests fix which of
 * them replaces an earlier one. The state lives in globals, so the fixture clears it before and
 * after each test. g_SetErrorBusy guards against recording an error while another is being
 * recorded, and ClearError does not lower it.
 */
#include "base/error_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

class ErrorState : public ::testing::Test {
protected:
    void SetUp() override {
        // This call records an error itself, so it has to come before ClearError; the other order
        // would leave the state marked as not cleared.
        SetErrorText("");  // also ends any nesting guard left by a test
        ClearError();
    }
    void TearDown() override { SetUp(); }

    static void ExpectCleared() {
        EXPECT_EQ(g_ErrorId, 0);
        EXPECT_EQ(g_LastErrorId, 0);
        EXPECT_EQ(g_ErrorExtra, 0);
        EXPECT_STREQ(g_ErrorText, "");
        EXPECT_EQ(g_ErrorKind, kErrorKindNone);
        EXPECT_EQ(g_ErrorCleared, 1);
    }
};

// Only the address of this handler matters: the test checks that it is still installed.
void NoMemoryHandler() {}

TEST_F(ErrorState, AllocationOfZeroRecordsNothing) {
    EXPECT_EQ(AllocNoThrow(0), nullptr);
    EXPECT_EQ(g_ErrorCleared, 1);

    auto* block = static_cast<char*>(AllocNoThrow(4));
    ASSERT_NE(block, nullptr);
    memcpy(block, "abc", 4);
    // Unlike realloc in some C libraries, size 0 does not free the block; the caller still owns it
    // after the null answer.
    EXPECT_EQ(ReallocNoThrow(block, 0), nullptr);
    EXPECT_EQ(g_ErrorCleared, 1);
    EXPECT_STREQ(block, "abc");  // still allocated and unchanged

    block = static_cast<char*>(ReallocNoThrow(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    free(block);

    // With no old block the call acts as a plain allocation.
    void* fresh = ReallocNoThrow(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    free(fresh);
}

TEST_F(ErrorState, AllocationKeepsTheNewHandler) {
    const std::new_handler before = std::set_new_handler(NoMemoryHandler);
    free(AllocNoThrow(16));
    free(ReallocNoThrow(nullptr, 16));
    // set_new_handler returns the handler it replaces, so this line restores the old one and
    // checks the test's own in one step.
    EXPECT_EQ(std::set_new_handler(before), &NoMemoryHandler);
}

TEST_F(ErrorState, FirstSetErrorWins) {
    SetError(5, 0);
    // The second error is dropped whole, so the extra value also stays 0 instead of becoming 1.
    SetError(7, 1);
    EXPECT_EQ(g_ErrorId, 5);
    EXPECT_EQ(g_LastErrorId, 5);
    EXPECT_EQ(g_ErrorKind, kErrorKindId);
    EXPECT_EQ(g_ErrorCleared, 0);
    EXPECT_EQ(g_ErrorExtra, 0);
}

TEST_F(ErrorState, TextErrorReplacesAndIsNotReplacedById) {
    SetError(5, 0);
    // An error with text overrides an earlier id, whereas further down a plain id does not
    // override an error with text.
    SetErrorWithText(7, "seven", 3);
    EXPECT_EQ(g_ErrorId, 7);
    EXPECT_STREQ(g_ErrorText, "seven");
    EXPECT_EQ(g_ErrorKind, kErrorKindText);
    EXPECT_EQ(g_ErrorExtra, 3);
    EXPECT_EQ(g_SetErrorBusy, 0u);

    ClearError();
    SetErrorWithText(7, "seven", 0);
    SetError(5, 0);
    EXPECT_EQ(g_ErrorId, 7);
    EXPECT_EQ(g_LastErrorId, 7);
    EXPECT_STREQ(g_ErrorText, "seven");

    // A null text must empty the buffer; otherwise "seven" would be reported for error 8.
    SetErrorWithText(8, nullptr, 0);
    EXPECT_EQ(g_ErrorId, 8);
    EXPECT_STREQ(g_ErrorText, "");
}

TEST_F(ErrorState, TextOnlyErrorKeepsLastId) {
    SetError(5, 0);
    SetErrorText("only text");
    EXPECT_EQ(g_ErrorId, 0);
    // A text without an id sets the current id to 0 but leaves the last one, so 5 can still be
    // looked up.
    EXPECT_EQ(g_LastErrorId, 5);
    EXPECT_STREQ(g_ErrorText, "only text");
    EXPECT_EQ(g_ErrorKind, kErrorKindText);
    EXPECT_EQ(g_ErrorCleared, 0);
}

TEST_F(ErrorState, LongTextIsCutTo255) {
    const std::string text(400, 'x');
    // Of 400 characters the first 255 remain, through both functions that take a text.
    SetErrorWithText(9, text.c_str(), 0);
    EXPECT_EQ(std::string(g_ErrorText), text.substr(0, 255));
    SetErrorText(text.c_str());
    EXPECT_EQ(strlen(g_ErrorText), 255u);
}

TEST_F(ErrorState, NestingErrorWhileATextIsRecorded) {
    // Raising the guard by hand imitates a call made while another is still recording. The number
    // in the message tells which function was refused: 1 with text, 2 by id.
    g_SetErrorBusy = 1;
    SetErrorWithText(7, "seven", 2);
    EXPECT_EQ(g_ErrorId, kErrorNesting);
    EXPECT_EQ(g_LastErrorId, kErrorNesting);
    EXPECT_STREQ(g_ErrorText, "Cannot perform SetError (1)");
    EXPECT_EQ(g_ErrorExtra, 2);

    ClearError();
    // The guard is still up after ClearError, so error 5 is refused as well; the last id keeps the
    // 0 that ClearError gave it.
    SetError(5, 4);
    EXPECT_EQ(g_ErrorId, kErrorNesting);
    EXPECT_EQ(g_LastErrorId, 0);  // unchanged by the nesting error of SetError
    EXPECT_EQ(g_ErrorKind, kErrorKindText);
    EXPECT_EQ(g_ErrorExtra, 4);
    EXPECT_STREQ(g_ErrorText, "Cannot perform SetError (2)");
    EXPECT_EQ(g_SetErrorBusy, 1u);

    // A plain text error is accepted despite the guard and lowers it.
    SetErrorText("ends the guard");
    EXPECT_EQ(g_SetErrorBusy, 0u);
}

TEST_F(ErrorState, FileLineErrorResetsFileAndLine) {
    g_ErrorFile = "C:\\build\\src\\oryxfile.cpp";
    g_ErrorLine = 4497;
    SetFileLineError();
    const std::string first = g_ErrorText;
    EXPECT_NE(first.find("oryxfile"), std::string::npos);
    EXPECT_NE(first.find("4497"), std::string::npos);
    // Only the file's base name is reported, without its directories.
    EXPECT_EQ(first.find("build"), std::string::npos);
    EXPECT_EQ(g_ErrorId, 0);
    EXPECT_EQ(g_ErrorKind, kErrorKindText);
    // Both values are reset after use, so a later error cannot report this position again.
    EXPECT_STREQ(g_ErrorFile, "Unknown.File");
    EXPECT_EQ(g_ErrorLine, 0);

    SetFileLineError();
    const std::string second = g_ErrorText;
    EXPECT_NE(second.find("Unknown.File"), std::string::npos);
    EXPECT_NE(second.find('0'), std::string::npos);

    RG_SET_FILE_LINE_ERROR("src/cqfile.cpp", 220);
    EXPECT_NE(std::string(g_ErrorText).find("cqfile"), std::string::npos);
    EXPECT_EQ(std::string(g_ErrorText).find("src"), std::string::npos);
}

TEST_F(ErrorState, ClearAfterEveryKindOfError) {
    // The plus sign turns each lambda into a function pointer, giving the list one common element
    // type.
    const auto record = {
        +[] { SetError(5, 1); },
        +[] { SetErrorWithText(7, "text", 2); },
        +[] { SetErrorText("text"); },
        +[] { SetFileLineError(); },
    };
    for (const auto& how : record) {
        how();
        EXPECT_EQ(g_ErrorCleared, 0);
        ClearError();
        ExpectCleared();
        // The error is recorded a second time because reporting must leave the same cleared state
        // as ClearError.
        how();
        EXPECT_EQ(ReportAndClearError(), 0);
        ExpectCleared();
    }
}

}  // namespace
