// rastergate.dll loaded the way the host application loads it (host/lib/rastergate_module.cpp:
// LoadLibraryW, the exports, the class factory), and imports through it onto a memory stream.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lib/rastergate_file_stream.h"
#include "host/lib/rastergate_module.h"
#include "host/qnd_reader/qnd_reader.h"
#include "support/import_result.h"
#include "support/memory_stream.h"

namespace rgtest {

inline const std::string kModulePath = RG_MODULE_PATH;

struct ModuleImport {
    HRESULT result = E_UNEXPECTED;
    std::string description;  // of the thread's error object after a failure
    std::vector<uint8_t> bytes;
};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(module_.Load(kModulePath)) << module_.error();
        ASSERT_EQ(module_.CreateFilter(&filter_), S_OK);
    }
    void TearDown() override {
        if (filter_ != nullptr) {
            filter_->Release();
        }
        CoUninitialize();
    }

    ModuleImport Import(const std::u16string& path) {
        ModuleImport out;
        MemoryStream stream;
        out.result = filter_->DoImport(path.c_str(), &stream, 0);
        EXPECT_EQ(stream.RefCount(), 1) << "the module kept or over-released the stream";
        if (FAILED(out.result)) {
            out.description = TakeErrorDescription(filter_, IID_IQPFilter);
        }
        out.bytes = stream.Bytes();
        return out;
    }

    FilterModule module_;
    IQPFilter* filter_ = nullptr;
};

}  // namespace rgtest
