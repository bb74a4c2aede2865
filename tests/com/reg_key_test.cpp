#include "com/reg_key.h"

#include <gtest/gtest.h>

#include "com/registry_sandbox.h"

namespace {

constexpr char16_t kSettingKey[] = u"Software\\Quenda\\RasterGate";

// The setting as a reader with default 1 sees it.
DWORD ReadSetting() {
    CRegKey key;
    DWORD value = 1;
    if (key.Open(HKEY_CURRENT_USER, kSettingKey, KEY_READ) == ERROR_SUCCESS) {
        key.QueryDWORDValue(u"LayersAsObjects", value);
    }
    return value;
}

TEST(CRegKey, ReadsADwordSetting) {
    RegistrySandbox sandbox;
    EXPECT_EQ(ReadSetting(), 1u);  // no key

    CRegKey writer;
    ASSERT_EQ(writer.Create(HKEY_CURRENT_USER, kSettingKey), ERROR_SUCCESS);
    EXPECT_EQ(ReadSetting(), 1u);  // no value
    ASSERT_EQ(writer.SetDWORDValue(u"LayersAsObjects", 0), ERROR_SUCCESS);
    EXPECT_EQ(ReadSetting(), 0u);

    // A value of another type or size is not read.
    const BYTE text[] = {'1', 0};
    ASSERT_EQ(RegSetValueExW(writer.Handle(), u"LayersAsObjects", 0, REG_SZ, text, 2),
              ERROR_SUCCESS);
    DWORD value = 7;
    EXPECT_EQ(writer.QueryDWORDValue(u"LayersAsObjects", value), ERROR_INVALID_DATA);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(writer.Close(), ERROR_SUCCESS);
    EXPECT_EQ(writer.Handle(), nullptr);
    EXPECT_EQ(writer.Close(), ERROR_SUCCESS);
}

}  // namespace
