/*
 * Checks string and custom resource lookup through the Windows-style calls, using resources linked
 * into the test program. A string is fetched by id in one call, while a custom resource goes from
 * FindResource to SizeofResource for its length and through LoadResource and LockResource to its
 * bytes. Failure shows as 0 or a null handle. The expected texts, ids and lengths are those of the
 * real resources, so editing a resource can require a change here.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Resources, StringTableHoldsTheMessages) {
    char buffer[512];
    // The result counts the characters without the terminator.
    EXPECT_EQ(LoadStringA(GetModuleInstance(), 5012, buffer, sizeof buffer), 29);
    EXPECT_STREQ(buffer, "Failed to write header record");
    EXPECT_GT(LoadStringA(GetModuleInstance(), 102, buffer, sizeof buffer), 0);
    EXPECT_NE(std::string(buffer).find("try again.  If this"), std::string::npos);

    // Cut to the buffer, always terminated.
    EXPECT_EQ(LoadStringA(GetModuleInstance(), 5012, buffer, 7), 6);
    // Seven bytes hold six characters and the terminator, and the result is the count copied, not
    // the full 29.
    EXPECT_STREQ(buffer, "Failed");

    // Missing ids and other modules give nothing.
    buffer[0] = 'x';
    // The 'x' stored before the call shows that a failed load still writes an empty string.
    EXPECT_EQ(LoadStringA(GetModuleInstance(), 99, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Cut to 16 bits, 70000 would become 4464; it must not wrap round to another id.
    EXPECT_EQ(LoadStringA(GetModuleInstance(), 70000, buffer, sizeof buffer), 0);
    int other = 0;
    EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(&other), 5012, buffer, sizeof buffer), 0);
    EXPECT_EQ(LoadStringA(GetModuleInstance(), 5012, nullptr, 10), 0);

    char16_t wide[16];
    // The buffer size is given in char16_t units, not bytes.
    EXPECT_EQ(LoadStringW(GetModuleInstance(), 5014, wide, 16), 5);
    EXPECT_EQ(std::u16string(wide), u"Error");
}

TEST(Resources, ThisProgramIsTheModule) {
    EXPECT_NE(GetModuleInstance(), nullptr);
    // Linked into the test program itself, so a null instance (the main program) finds them.
    EXPECT_EQ(GetMainModuleInstance(), GetModuleInstance());
    char buffer[16];
    EXPECT_EQ(LoadStringA(nullptr, 5014, buffer, sizeof buffer), 5);
}

TEST(Resources, CustomResourcesByTypeAndId) {
    const HMODULE module = GetModuleInstance();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(101), "REGISTRY");
    ASSERT_NE(found, nullptr);
    const DWORD size = SizeofResource(module, found);
    EXPECT_GT(size, 0u);
    const void* data = LockResource(LoadResource(module, found));
    ASSERT_NE(data, nullptr);
    // The string is built from the reported size, so the data need not end in a zero byte.
    EXPECT_NE(std::string(static_cast<const char*>(data), size).find("HKCR"), std::string::npos);

    // Type names ignore ASCII case; "#n" is id n; wide names work the same.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(101), "registry"), found);
    // Comparing with the first handle proves that each spelling reaches the same entry, not just
    // some entry.
    EXPECT_EQ(FindResourceA(module, "#101", "REGISTRY"), found);
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(101), u"Registry"), found);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(206), RT_DIALOG), nullptr);

    // Each lookup spoils one part of the one that worked: the id, the type name, the type, the
    // name or the module. REGISTRYX would pass if only a prefix were compared.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(102), "REGISTRY"), nullptr);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(101), "REGISTRYX"), nullptr);
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(101), RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceA(module, nullptr, "REGISTRY"), nullptr);
    int other = 0;
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(&other), MAKEINTRESOURCEA(101), "REGISTRY"),
              nullptr);
    // The null handle of a failed find can be passed on to these calls.
    EXPECT_EQ(SizeofResource(module, nullptr), 0u);
    EXPECT_EQ(LoadResource(module, nullptr), nullptr);
}

}  // namespace
