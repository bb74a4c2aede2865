// A path split into root, location (root and directories, each with its backslash), name and
// type (extension without the dot). Only the backslash separates components.
#pragma once

#include <cstdint>

#include "base/string_base.h"

class PathName {
public:
    PathName();
    // Splits path, recording kErrorPathName when it is not valid (IsValid answers false then).
    explicit PathName(const String_256& path);
    PathName(const PathName&) = default;
    PathName& operator=(const PathName&) = default;
    virtual ~PathName() = default;

    // Splits text into the four outputs; answers 1 for a valid path, 0 for an empty text, a
    // device name or an over-long component (kErrorPathName when report is set). The outputs
    // keep what was split before the fault. Does not use this object.
    virtual int32_t SplitPath(const String_256& text, String_256* name, String_256* location,
                              String_256* type, String_256* root, bool report) const;
    virtual bool IsValid() const { return m_valid != 0; }
    // Whether text splits as a valid path (recording kErrorPathName when not); this object is
    // unchanged.
    virtual bool IsValidPathText(const String_256& text) const;

    // Location, name and ".type"; with withSlash a backslash is added unless the path already
    // ends with one.
    String_256 GetPath(bool withSlash = false) const;
    // Name, and ".type" when withType is set and there is a type.
    String_256 GetFileName(bool withType = true) const;

    const String_256& GetLocation() const { return m_location; }
    const String_256& GetName() const { return m_name; }
    const String_256& GetType() const { return m_type; }
    const String_256& GetRoot() const { return m_root; }

    // An MS-DOS device (CON, NUL, COM1, LPT2:, "\\.\..." and the like); null is none.
    static bool IsDeviceName(const char* text);

private:
    int32_t m_valid = 0;
    String_256 m_location;
    String_256 m_name;
    String_256 m_type;
    String_256 m_root;
};
