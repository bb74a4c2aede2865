/*
 * Exercises the filter through its COM surface, from the class object down to the last release.
 * The fixture obtains a factory from FilterDllGetClassObject, creates one IQPFilter with it and
 * expects the module to be unloadable once that filter is released. The tests feed ProbeFile with
 * written headers and with paths that name no file, then check the small operations, interface
 * identity and aggregation. Reference counts are the state they share: a reference that is not
 * given back makes FilterDllCanUnloadNow answer S_FALSE at the end.
 */
#include "shell/filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/dll_entry.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.empty());
        IClassFactory* factory = nullptr;
        ASSERT_EQ(FilterDllGetClassObject(CLSID_Filter, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory)),
                  S_OK);
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IID_IQPFilter, reinterpret_cast<void**>(&filter_)),
            S_OK);
        // The factory can go at once; the filter it made holds the module by its own reference.
        factory->Release();
    }
    void TearDown() override {
        // Googletest runs TearDown even after a fatal failure in SetUp, and then no filter may
        // exist.
        if (filter_ != nullptr) {
            filter_->Release();
        }
        EXPECT_EQ(FilterDllCanUnloadNow(), S_OK);
    }

    std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before anything probes it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return std::u16string(path.begin(), path.end());
    }

    // Must stay declared before folder_, whose initializer calls temp_.Path(); members are
    // initialized in the order of their declaration.
    rgtest::TempFolder temp_{"rg_filter"};
    std::string folder_ = temp_.Path();
    IQPFilter* filter_ = nullptr;
};

struct ProbeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    INT rating;
};

TEST_F(FilterTest, ProbeRatings) {
    // A rating of 10 takes four bytes: the byte order mark and the number 42 (0x2A) stored in that
    // same order. 43 (0x2B) marks the 64-bit variant and rates 0, as does "II" followed by a
    // big-endian 42.
    const ProbeCase cases[] = {
        {"little-endian header", {'I', 'I', 0x2A, 0, 8, 0, 0, 0}, 10},
        {"big-endian header", {'M', 'M', 0, 0x2A}, 10},
        {"three bytes", {'I', 'I', 0x2A}, 0},
        {"big-endian 64-bit variant", {'M', 'M', 0, 0x2B, 0, 8, 0, 0}, 0},
        {"little-endian 64-bit variant", {'I', 'I', 0x2B, 0, 8, 0, 0, 0}, 0},
        {"mixed byte order", {'I', 'I', 0, 0x2A}, 0},
        {"empty", {}, 0},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0},
    };
    int index = 0;
    for (const ProbeCase& c : cases) {
        const std::u16string path = WriteFile("probe" + std::to_string(index++), c.bytes);
        INT rating = -1;
        EXPECT_EQ(filter_->ProbeFile(path.c_str(), &rating), S_OK) << c.name;
        EXPECT_EQ(rating, c.rating) << c.name;
    }
}

TEST_F(FilterTest, ProbeOfWhatIsNoFile) {
    const std::u16string missing = u"/nonexistent/folder/file.tif";
    const std::u16string folder(folder_.begin(), folder_.end());
    // 0xD800 is a high surrogate without its partner, so this path has no valid conversion to
    // UTF-8.
    const char16_t unpaired[] = {u'/', u't', u'm', u'p', u'/', 0xD800, 0};
    for (const char16_t* path :
         {missing.c_str(), folder.c_str(), u"", unpaired, static_cast<const char16_t*>(nullptr)}) {
        // Starts at -1, so that a rating of 0 is known to have been written. Even a null path is
        // answered with S_OK and 0; the error is kept for a null out pointer.
        INT rating = -1;
        EXPECT_EQ(filter_->ProbeFile(path, &rating), S_OK);
        EXPECT_EQ(rating, 0);
    }
    EXPECT_EQ(filter_->ProbeFile(missing.c_str(), nullptr), E_POINTER);
}

TEST_F(FilterTest, SmallOperationsAndInterfaces) {
    EXPECT_EQ(filter_->DoExport(0, 1, 2), E_FAIL);

    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(filter_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
              S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IQPFilter), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ISupportErrorInfo), S_FALSE);

    // IUnknown is answered through the first entry, IQPFilter.
    IUnknown* fromSupport = nullptr;
    ASSERT_EQ(support->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSupport)), S_OK);
    EXPECT_EQ(static_cast<void*>(fromSupport), static_cast<void*>(filter_));
    fromSupport->Release();
    support->Release();

    // Starts as a non-null value to show that a failed QueryInterface clears it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter_->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(FilterDllCanUnloadNow(), S_FALSE);  // the filter holds the module
}

TEST(FilterClassObject, OtherClassesAndAggregation) {
    constexpr CLSID kOther = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(FilterDllGetClassObject(kOther, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(FilterDllGetClassObject(CLSID_Filter, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)),
              S_OK);
    // COM lets an aggregated object be asked for IUnknown alone at creation, so the first call,
    // for IQPFilter, must fail. The second returns the inner unknown, through which IQPFilter is
    // then reached.
    IUnknown* outer = factory;  // any unknown will do as the controlling one
    EXPECT_EQ(factory->CreateInstance(outer, IID_IQPFilter, &object), CLASS_E_NOAGGREGATION);
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    IQPFilter* filter = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IQPFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(filter->DoExport(0, 0, 0), E_FAIL);
    filter->Release();  // goes to the outer unknown
    // This is the reference that keeps the aggregated object alive, so it goes after the interface
    // taken from it and before the outer unknown.
    inner->Release();
    factory->Release();
    EXPECT_EQ(FilterDllCanUnloadNow(), S_OK);
}

}  // namespace
