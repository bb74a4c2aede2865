// ICC profiles made with lcms for the tests, as the bytes a file embeds.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace rgtest {

// The profile's bytes (none when lcms cannot write it); the profile is closed.
inline std::vector<uint8_t> SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    }
    EXPECT_FALSE(bytes.empty()) << "lcms wrote no profile";
    if (profile != nullptr) {
        cmsCloseProfile(profile);
    }
    return bytes;
}

inline std::vector<uint8_t> SrgbProfileBytes() {
    return SaveProfile(cmsCreate_sRGBProfile());
}

}  // namespace rgtest
