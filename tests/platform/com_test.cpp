/*
 * Checks the COM layer's counted initialisation, the argument checks of StgCreateDocfile and the
 * HRESULT success and failure macros.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

TEST(Com, InitialiseIsCountedPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is still a success, so this call needs a CoUninitialize of its own.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(Com, StructuredStorageChecksArgumentsThenFails) {
    EXPECT_EQ(StgCreateDocfile(u"x", STGM_READWRITE, 0, nullptr), STG_E_INVALIDPOINTER);
    // Starts non-null so that the checks below prove a failing call cleared it.
    IStorage* storage = reinterpret_cast<IStorage*>(&storage);
    EXPECT_EQ(StgCreateDocfile(u"x", 3, 0, &storage), STG_E_INVALIDFLAG);
    EXPECT_EQ(storage, nullptr);
    EXPECT_TRUE(FAILED(StgCreateDocfile(u"x", STGM_CREATE | STGM_READWRITE, 0, &storage)));
    EXPECT_EQ(storage, nullptr);
}

TEST(Com, HresultClasses) {
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(static_cast<uint32_t>(DISP_E_EXCEPTION), 0x80020009u);
}
