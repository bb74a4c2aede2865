#include "platform/module.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <exception>
#include <string>

#include "platform/resources.h"

namespace {

std::string ThisProgram() {
    char path[PATH_MAX];
    return realpath("/proc/self/exe", path) != nullptr ? std::string(path) : std::string();
}

TEST(ModuleFileName, OfTheProgramAndOfLibraries) {
    const std::string program = ThisProgram();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(ModuleFileNameUtf8(nullptr), program);
    // These libraries are linked into the program, so their module is the program.
    EXPECT_EQ(ModuleFileNameUtf8(GetModuleInstance()), program);
    EXPECT_EQ(ModuleFromAddress(reinterpret_cast<const void*>(&ThisProgram)), GetModuleInstance());

    // A shared library has a path of its own.
    const HMODULE cxx = ModuleFromAddress(reinterpret_cast<const void*>(&std::terminate));
    ASSERT_NE(cxx, nullptr);
    EXPECT_NE(ModuleFileNameUtf8(cxx).find("/libstdc++"), std::string::npos);

    char16_t buffer[PATH_MAX];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, PATH_MAX);
    ASSERT_EQ(length, program.size());
    EXPECT_EQ(std::u16string(buffer), std::u16string(program.begin(), program.end()));

    // Cut to the buffer, terminated, answering the buffer's size.
    char16_t small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(std::u16string(small), std::u16string(program.begin(), program.begin() + 4));

    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
    int local = 0;
    EXPECT_EQ(ModuleFromAddress(&local), nullptr);  // the stack is no module
    EXPECT_EQ(ModuleFileNameUtf8(reinterpret_cast<HMODULE>(&local)), "");
}

}  // namespace
