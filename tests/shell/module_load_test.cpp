// librastergate.so loaded the way the host loads it.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "com/registry_sandbox.h"
#include "shell/iqpfilter.h"

namespace {

// RG_BINARY_DIR comes from the build, so the tests open the library that this build produced and
// not one found on the loader's search path.
const std::string kModulePath = std::string(RG_BINARY_DIR) + "/bin/librastergate.so";

// Opens the library afresh for each test and reaches it through its exported C functions, looked
// up by name. A test must release the COM objects it obtained before it ends, because TearDown
// expects the module to report that it can be unloaded.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved function fail here, with dlerror() naming it, and not at
        // its first call. RTLD_LOCAL keeps the module's symbols from satisfying look-ups by
        // libraries loaded later.
        handle_ = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        canUnloadNow_ = Export<DllCanUnloadNowFunction>("DllCanUnloadNow");
        getClassObject_ = Export<DllGetClassObjectFunction>("DllGetClassObject");
        register_ = Export<DllRegisterServerFunction>("DllRegisterServer");
        unregister_ = Export<DllUnregisterServerFunction>("DllUnregisterServer");
        // dlsym answers null for a name it cannot find, so one missing entry point fails the
        // set-up and the test body does not run.
        ASSERT_TRUE(canUnloadNow_ && getClassObject_ && register_ && unregister_);
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            // This has to come before dlclose, since the function called lives in the module
            // itself.
            EXPECT_EQ(canUnloadNow_(), S_OK);
            dlclose(handle_);
        }
    }
    template <class F>
    F Export(const char* name) {
        // Nothing checks F against the real function, so the type named by the caller must match
        // the exported signature.
        return reinterpret_cast<F>(dlsym(handle_, name));
    }

    void* handle_ = nullptr;
    DllCanUnloadNowFunction canUnloadNow_ = nullptr;
    DllGetClassObjectFunction getClassObject_ = nullptr;
    DllRegisterServerFunction register_ = nullptr;
    DllUnregisterServerFunction unregister_ = nullptr;
};

// The names of the data objects that the module's own symbol table defines; empty when the
// file carries no such table (a stripped build) or is no 64-bit ELF file.
std::vector<std::string> DefinedObjects(const std::string& path) {
    // Opening at the end lets tellg() give the file size. A file that does not open yields an
    // empty image, on which the header read below fails, so the result is an empty list.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<char> image(file ? static_cast<size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(image.data(), static_cast<std::streamsize>(image.size()));
    // Copies a structure out of the image only if it lies wholly inside. Comparing the bytes left,
    // and not offset plus size, keeps a huge offset from wrapping round: in a 100-byte image a
    // 64-byte read at offset 40 is refused because only 60 bytes remain. The memcpy also avoids
    // any alignment demand on the offset.
    auto read = [&image](auto& value, uint64_t offset) {
        if (offset > image.size() || image.size() - offset < sizeof value) {
            return false;
        }
        std::memcpy(&value, image.data() + offset, sizeof value);
        return true;
    };
    std::vector<std::string> names;
    Elf64_Ehdr header{};
    if (!read(header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return names;
    }
    // The stride is the entry size stated in the header, and the index is widened first so that
    // the product is computed in 64 bits.
    auto section = [&](uint32_t index, Elf64_Shdr& out) {
        return index < header.e_shnum &&
               read(out, header.e_shoff + uint64_t{index} * header.e_shentsize);
    };
    for (uint32_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr symbols{};
        Elf64_Shdr strings{};
        // SHT_SYMTAB is the full symbol table, the one that stripping removes; the dynamic table
        // has another type. Its sh_link holds the index of the section with its strings.
        if (!section(index, symbols) || symbols.sh_type != SHT_SYMTAB ||
            !section(symbols.sh_link, strings)) {
            continue;
        }
        // A partial entry at the end is ignored: with 24-byte entries, a table of 50 bytes yields
        // those at 0 and 24.
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            if (!read(symbol, symbols.sh_offset + at)) {
                // Later entries lie at higher offsets still, so they could not be read either.
                break;
            }
            // Keeps data objects that are defined here; SHN_UNDEF marks a mere reference to
            // another module. The name must start inside both the string table and the image
            // before a pointer to it is formed.
            if (ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_name >= strings.sh_size ||
                strings.sh_offset + symbol.st_name >= image.size()) {
                continue;
            }
            const char* name = image.data() + strings.sh_offset + symbol.st_name;
            // The length is capped at the end of the image, in case the last string has no
            // terminator.
            names.emplace_back(name,
                               strnlen(name, image.size() - strings.sh_offset - symbol.st_name));
        }
    }
    return names;
}

// The objects built at load and destroyed at unload are part of the module, whether or not
// the code linked into it names them.
TEST(ModuleImage, HoldsTheObjectsBuiltAtLoad) {
    const std::vector<std::string> names = DefinedObjects(kModulePath);
    if (names.empty()) {
        GTEST_SKIP() << "the module carries no symbol table";
    }
    for (const char* wanted : {"g_ComInitHolder", "g_HandleTable", "g_OutOfMemoryError",
                               "g_SeenFontFamilies", "g_FontMapper"}) {
        bool found = false;
        // Itanium mangling writes an identifier after its length, so g_FontMapper is sought as
        // 12g_FontMapper. The digits keep a longer identifier that merely ends in the same text
        // from matching.
        for (const std::string& name : names) {
            // Exact, or inside a mangled name (the font-family set carries an ABI tag).
            found = found || name == wanted ||
                    (name.rfind("_Z", 0) == 0 &&
                     name.find(std::to_string(std::strlen(wanted)) + wanted) != std::string::npos);
        }
        EXPECT_TRUE(found) << wanted;
    }
}

TEST_F(LoadedModule, ExportsOnlyTheFourEntryPoints) {
    for (const char* internal : {"FilterDllGetClassObject", "RegOpenKeyExW", "GetErrorInfo",
                                 "RgOleErrorRuntime", "_Z15GetComModulev"}) {
        // dlsym on a handle also searches the libraries the module depends on, so null means that
        // none of those offers the name either.
        EXPECT_EQ(dlsym(handle_, internal), nullptr) << internal;
    }
}

TEST_F(LoadedModule, CreatesTheFilterAndProbes) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_Filter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    // The object has to live on without its factory, and likewise the filter interface below
    // without the first IUnknown reference.
    factory->Release();
    IQPFilter* filter = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IQPFilter, reinterpret_cast<void**>(&filter)), S_OK);
    object->Release();
    // The reference held through filter is the one left, and it must be enough to keep the module
    // loaded.
    EXPECT_EQ(canUnloadNow_(), S_FALSE);

    const std::string path = testing::TempDir() + "rg_module_probe.tif";
    // A bare big-endian TIFF header: byte order, the number 42, and offset 8 for the first
    // directory, which is where the file ends. The length is passed because the text contains zero
    // bytes. The temporary stream closes at the end of the statement, so the bytes are on disk
    // before the probe.
    std::ofstream(path, std::ios::binary).write("MM\0*\0\0\0\x08", 8);
    // Widening char by char is right only for an ASCII path.
    const std::u16string widePath(path.begin(), path.end());
    INT rating = 0;
    EXPECT_EQ(filter->ProbeFile(widePath.c_str(), &rating), S_OK);
    EXPECT_EQ(rating, 10);
    EXPECT_EQ(filter->ProbeFile(widePath.c_str(), nullptr), E_POINTER);
    EXPECT_EQ(filter->DoExport(0, 0, 0), E_FAIL);
    filter->Release();
    std::remove(path.c_str());

    constexpr CLSID kOther = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    // Starts as a non-null value so that the last check proves the failed call cleared it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(kOther, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(LoadedModule, RegistersItsOwnPath) {
    RegistrySandbox sandbox;
    ASSERT_EQ(register_(), S_OK);
    char resolved[4096];
    // The registered path is expected in canonical form, absolute and with symbolic links
    // resolved.
    ASSERT_NE(realpath(kModulePath.c_str(), resolved), nullptr);
    // The leading marker and the closing newline make this match the whole default value, not just
    // a part of a longer path.
    EXPECT_NE(DumpRegistry(HKEY_CLASSES_ROOT,
                           u"CLSID\\{BF94BE14-0B72-448C-843D-467934E50895}\\InprocServer32")
                  .find(std::string("|@=s:") + resolved + "\n"),
              std::string::npos);
    ASSERT_EQ(unregister_(), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"), "");
}

}  // namespace
