/*
 * Serves strings and resources from the table built into this module, and only to callers that
 * pass this module's handle. A null handle stands for the main program, so it works only when this
 * code is linked into that program. Lookups go through HasResources before touching the table. A
 * found resource is a pointer to its table entry, from which LoadResource and SizeofResource read
 * the data and size, so nothing is allocated or needs freeing.
 */
#include "platform/resources.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/resource_data.h"

namespace {

// Any object of this module: its address tells dladdr which module we are.
const char s_moduleAnchor = 0;

// Computes the load address as the relocation offset plus the lowest segment address: offset 0
// with a lowest segment at 0x400000 gives 0x400000. That makes it comparable with the base dladdr
// reports. With no loadable segment the caller's value stays as it was.
int FindMainProgramBase(struct dl_phdr_info* info, size_t, void* data) {
    uintptr_t lowest = UINTPTR_MAX;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
        }
    }
    if (lowest != UINTPTR_MAX) {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr + lowest;
    }
    return 1;  // the first object listed is the main program
}

bool HasResources(HINSTANCE instance) {
    if (instance == nullptr) {
        instance = GetMainModuleInstance();
    }
    return instance != nullptr && instance == GetModuleInstance();
}

// The binary search depends on the table being sorted by id. Ids above 0xFFFF are turned away
// first, as table ids have 16 bits.
const ModuleString* FindString(HINSTANCE instance, UINT id) {
    if (!HasResources(instance) || id > 0xFFFF) {
        return nullptr;
    }
    const ModuleResourceTable& table = GetModuleResourceTable();
    const ModuleString* end = table.strings + table.stringCount;
    const ModuleString* found = std::lower_bound(
        table.strings, end, id, [](const ModuleString& s, UINT key) { return s.id < key; });
    return found != end && found->id == id ? found : nullptr;
}

// A resource type or name as given to FindResource: an integer id, or a name ("#n" is id n).
struct Key {
    uint16_t id = 0;
    std::string name;
};

// A value below 0x10000 is an integer id passed in place of a pointer. Text such as "#102" becomes
// id 102, while "#70000" exceeds 16 bits and remains a name. Names are put in upper case to match
// the table.
Key MakeKey(uintptr_t value, const std::string& text) {
    Key key;
    if ((value >> 16) == 0) {
        key.id = static_cast<uint16_t>(value);
        return key;
    }
    // At most five digits pass, so the largest number is 99999 and stoul cannot overflow and
    // throw.
    if (text.size() > 1 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        text.size() <= 6) {
        const uint32_t n = static_cast<uint32_t>(std::stoul(text.substr(1)));
        if (n <= 0xFFFF) {
            key.id = static_cast<uint16_t>(n);
            return key;
        }
    }
    key.name = text;
    for (char& c : key.name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

Key KeyOf(const char* value) {
    const auto raw = reinterpret_cast<uintptr_t>(value);
    // The string may be read only when the value is a real pointer; an integer id would be
    // dereferenced as an address otherwise.
    return MakeKey(raw, (raw >> 16) == 0 ? std::string() : std::string(value));
}

Key KeyOf(const char16_t* value) {
    const auto raw = reinterpret_cast<uintptr_t>(value);
    std::string text;
    if ((raw >> 16) != 0) {
        for (const char16_t* p = value; *p != 0; ++p) {
            // Resource names are ASCII; anything else can match no name.
            text.push_back(*p < 0x80 ? static_cast<char>(*p) : '\x7F');
        }
    }
    return MakeKey(raw, text);
}

// An entry has either a name or an id, told apart by the null name, and a key of the other kind
// does not match it.
bool Matches(const Key& key, uint16_t id, const char* name) {
    if (name == nullptr) {
        return key.name.empty() && key.id == id;
    }
    return !key.name.empty() && key.name == name;
}

HRSRC Find(HMODULE module, const Key& name, const Key& type) {
    if (!HasResources(module)) {
        return nullptr;
    }
    const ModuleResourceTable& table = GetModuleResourceTable();
    // A linear search; the first entry matching both type and name wins.
    for (size_t i = 0; i < table.resourceCount; ++i) {
        const ModuleResource& r = table.resources[i];
        if (Matches(type, r.typeId, r.typeName) && Matches(name, r.nameId, r.name)) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

HINSTANCE GetModuleInstance() {
    Dl_info info{};
    // dladdr returns 0 on failure, and the null result then makes HasResources refuse every
    // handle.
    if (dladdr(&s_moduleAnchor, &info) == 0) {
        return nullptr;
    }
    return static_cast<HINSTANCE>(info.dli_fbase);
}

HINSTANCE GetMainModuleInstance() {
    uintptr_t base = 0;
    dl_iterate_phdr(FindMainProgramBase, &base);
    return reinterpret_cast<HINSTANCE>(base);
}

int32_t LoadStringA(HINSTANCE instance, UINT id, char* buffer, int32_t bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) {
        return 0;
    }
    const ModuleString* found = FindString(instance, id);
    if (found == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    // Leaves room for the terminator: a string of 10 in a buffer of 4 is cut to 3 characters, and
    // 3 is returned. The check above keeps the subtraction from wrapping.
    const uint32_t length = std::min<uint32_t>(found->length, static_cast<uint32_t>(bufferMax) - 1);
    memcpy(buffer, found->text, length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
}

int32_t LoadStringW(HINSTANCE instance, UINT id, char16_t* buffer, int32_t bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) {
        return 0;
    }
    const ModuleString* found = FindString(instance, id);
    if (found == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    const CodePage& page = Windows1252CodePage();
    const uint32_t length = std::min<uint32_t>(found->length, static_cast<uint32_t>(bufferMax) - 1);
    // Each Windows-1252 byte yields one UTF-16 unit, so the byte length also serves as the length
    // in units.
    for (uint32_t i = 0; i < length; ++i) {
        char16_t unit = u'?';
        page.ToUnicode(static_cast<uint8_t>(found->text[i]), unit);
        buffer[i] = unit;
    }
    buffer[length] = 0;
    return static_cast<int32_t>(length);
}

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    // Null is also what integer id 0 looks like, so that id cannot be asked for this way.
    if (name == nullptr || type == nullptr) {
        return nullptr;
    }
    return Find(module, KeyOf(name), KeyOf(type));
}

HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type) {
    if (name == nullptr || type == nullptr) {
        return nullptr;
    }
    return Find(module, KeyOf(name), KeyOf(type));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (resource == nullptr || !HasResources(module)) {
        return nullptr;
    }
    // The data is read-only: LockResource hands it out as the Windows call does, unwritable.
    return const_cast<uint8_t*>(resource->data);
}

// The handle from LoadResource is already the data's address, so there is nothing to lock or
// release.
void* LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    if (resource == nullptr || !HasResources(module)) {
        return 0;
    }
    return resource->size;
}
