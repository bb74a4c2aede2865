// Layout of the resource table that the build generates from resources/ (see
// resources/CMakeLists.txt); read only through platform/resources.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/resources.h"

struct ModuleString {
    uint16_t id;
    uint32_t length;
    const char* text;  // Windows-1252, zero-terminated
};

struct ModuleResource {
    uint16_t typeId;       // 0 when the type is a name
    const char* typeName;  // upper-case; null when the type is an id
    uint16_t nameId;       // 0 when the resource is named
    const char* name;      // upper-case; null when named by id
    const uint8_t* data;
    uint32_t size;
};

struct ModuleResourceTable {
    const ModuleString* strings;  // sorted by id
    size_t stringCount;
    const ModuleResource* resources;
    size_t resourceCount;
};

// Defined by the generated source of rg_resources.
RG_MODULE_LOCAL const ModuleResourceTable& GetModuleResourceTable();
