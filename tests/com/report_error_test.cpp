/*
 * Reports errors through AtlReportError and reads them back from the error object that COM keeps
 * for the thread. Each test works in its own registry, because the source of the report is looked
 * up there by class id. The return value is checked as well: a result of 0 or none becomes
 * DISP_E_EXCEPTION, and another code such as E_FAIL comes back unchanged.
 */
#include "com/report_error.h"

#include <gtest/gtest.h>

#include <string>

#include "com/registry_sandbox.h"
#include "platform/win32.h"

namespace {

// RegisterProgId spells the same id out as text; the two must agree or the source is not found.
constexpr CLSID kClsid = {
    0xBF94BE14, 0x0B72, 0x448C, {0x84, 0x3D, 0x46, 0x79, 0x34, 0xE5, 0x08, 0x95}};

struct Report {
    std::u16string source, description, helpFile;
    // Keeps a null source apart from an empty one, which look alike once copied.
    bool hasSource = false;
    DWORD helpContext = 0;
    GUID guid{};
};

Report TakeReport() {
    Report report;
    IErrorInfo* info = nullptr;
    // Fetching the error object also removes it from the thread, so a report can be taken once and
    // all its fields are copied here.
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
    if (info == nullptr) {
        return report;
    }
    BSTR text = nullptr;
    info->GetSource(&text);
    report.hasSource = text != nullptr;
    report.source = text != nullptr ? text : u"";
    // Each returned string belongs to the caller. SysFreeString accepts null, so a missing text
    // needs no separate path.
    SysFreeString(text);
    info->GetDescription(&text);
    report.description = text != nullptr ? text : u"";
    SysFreeString(text);
    info->GetHelpFile(&text);
    report.helpFile = text != nullptr ? text : u"";
    SysFreeString(text);
    info->GetHelpContext(&report.helpContext);
    info->GetGUID(&report.guid);
    info->Release();
    return report;
}

void RegisterProgId(const char16_t* progId) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{BF94BE14-0B72-448C-843D-467934E50895}\\ProgID",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::u16string text(progId);
    // The null name selects the key's default value. The size is in bytes and includes the
    // terminator: 26 characters give 27 * 2 = 54.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
}

TEST(AtlReportError, NarrowTextWithoutRegistration) {
    RegistrySandbox sandbox;
    // "é" in the ANSI code page (Windows-1252).
    EXPECT_EQ(AtlReportError(kClsid, "Unable to open the file. \xE9", 0, nullptr, GUID_NULL, 0),
              DISP_E_EXCEPTION);
    const Report report = TakeReport();
    EXPECT_EQ(report.description, u"Unable to open the file. \u00e9");
    // The fresh registry has no ProgID for this class.
    EXPECT_FALSE(report.hasSource);
    EXPECT_TRUE(IsEqualGUID(report.guid, GUID_NULL));
    EXPECT_EQ(report.helpFile, u"");
    EXPECT_EQ(report.helpContext, 0u);
}

TEST(AtlReportError, SourceIsTheRegisteredProgId) {
    RegistrySandbox sandbox;
    RegisterProgId(u"RasterGateSummit.Filter.11");
    constexpr IID kIid = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    EXPECT_EQ(AtlReportError(kClsid, u"wide text", 42, u"help.chm", kIid, E_FAIL), E_FAIL);
    const Report report = TakeReport();
    EXPECT_EQ(report.source, u"RasterGateSummit.Filter.11");
    EXPECT_EQ(report.description, u"wide text");
    EXPECT_EQ(report.helpFile, u"help.chm");
    EXPECT_EQ(report.helpContext, 42u);
    EXPECT_TRUE(IsEqualGUID(report.guid, kIid));
}

TEST(AtlReportError, StringTableId) {
    RegistrySandbox sandbox;
    // The unsigned number selects the overload that takes its text from the string table.
    EXPECT_EQ(AtlReportError(kClsid, 5012u), DISP_E_EXCEPTION);
    EXPECT_EQ(TakeReport().description, u"Failed to write header record");
}

}  // namespace
