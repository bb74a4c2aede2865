/*
 * Maps the reserved MS-DOS device names to fixed target texts, with DeviceTarget choosing the text
 * and QueryDosDeviceA checking the buffer size before it copies.
 */
#include "platform/device_names.h"

#include <cstring>
#include <string>

#include "platform/charclass.h"

namespace {

// The object a reserved name stands for; empty when the name is none.
std::string DeviceTarget(const char* name) {
    std::string upper(name);
    for (char& c : upper) {
        c = CharToUpper1252(c);
    }
    if (upper == "NUL") {
        return "\\Device\\Null";
    }
    if (upper == "CON") {
        return "\\Device\\ConDrv\\Console";
    }
    if (upper == "AUX") {
        return "\\DosDevices\\COM1";
    }
    if (upper == "PRN") {
        return "\\DosDevices\\LPT1";
    }
    if (upper.size() == 4 && upper[3] >= '1' && upper[3] <= '9') {
        // Port numbers start at 1 but the targets count from 0, so "COM3" gives index "2" and
        // "\Device\Serial2".
        const std::string index(1, static_cast<char>(upper[3] - 1));
        if (upper.starts_with("COM")) {
            return "\\Device\\Serial" + index;
        }
        if (upper.starts_with("LPT")) {
            return "\\Device\\Parallel" + index;
        }
    }
    return {};
}

}  // namespace

DWORD QueryDosDeviceA(const char* deviceName, char* target, DWORD targetSize) {
    if (deviceName == nullptr || target == nullptr) {
        return 0;
    }
    const std::string found = DeviceTarget(deviceName);
    // The answer is a list of texts ended by an empty one.
    const size_t needed = found.size() + 2;
    // An exact fit is enough: "NUL" has a target of 12 characters and needs 14, so a size of 13
    // answers 0 and leaves the buffer untouched.
    if (found.empty() || needed > targetSize) {
        return 0;
    }
    memcpy(target, found.c_str(), found.size() + 1);
    target[found.size() + 1] = '\0';
    return static_cast<DWORD>(needed);
}
