/*
 * Checks the string, error object and GUID text functions against fixed inputs. The string test
 * looks into the memory around a BSTR, since its length is stored beside the text. The error test
 * follows one object through its references: it is created, filled in, handed to the thread's slot
 * and taken out once. The GUID test writes text, reads it back in lower case and then tries
 * malformed forms.
 */
#include "platform/com/error_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/prog_id.h"

namespace {

TEST(Bstr, LayoutAndLengths) {
    BSTR text = SysAllocString(u"abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(SysStringByteLen(text), 6u);
    uint32_t prefix = 0;
    // The prefix counts bytes, not characters: three units of two bytes give 6. The terminator is
    // left out.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(std::u16string(text), u"abc");
    SysFreeString(text);

    // Embedded zeros are kept and counted; the terminator follows the length.
    const char16_t withZero[] = {u'a', 0, u'b'};
    text = SysAllocStringLen(withZero, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(text[1], 0);
    EXPECT_EQ(text[3], 0);
    SysFreeString(text);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);  // byte length overflows
    text = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    SysFreeString(text);
}

std::u16string Description(IErrorInfo* info) {
    BSTR text = nullptr;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    // A null string becomes "<null>", so it can't be mistaken for an empty description.
    std::u16string result = text != nullptr ? text : u"<null>";
    SysFreeString(text);
    return result;
}

TEST(ErrorInfo, ThreadSlotHandsTheObjectOverOnce) {
    ICreateErrorInfo* created = nullptr;
    ASSERT_EQ(CreateErrorInfo(&created), S_OK);
    created->SetDescription(const_cast<LPOLESTR>(u"Unable to open the file."));
    created->SetSource(const_cast<LPOLESTR>(u"Source.1"));
    constexpr GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    created->SetGUID(kGuid);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(created->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    // QueryInterface gave info a reference of its own, so the object survives this release.
    created->Release();
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();  // the thread holds it now

    // Another thread has its own slot.
    std::thread([] {
        // Starting from a non-null pointer shows that the call itself writes null when the slot is
        // empty.
        IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
        EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
        EXPECT_EQ(none, nullptr);
    }).join();

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    EXPECT_EQ(Description(taken), u"Unable to open the file.");
    BSTR source = nullptr;
    taken->GetSource(&source);
    EXPECT_EQ(std::u16string(source), u"Source.1");
    SysFreeString(source);
    // A field that was never set succeeds with a null string, which must overwrite this marker.
    BSTR helpFile = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(taken->GetHelpFile(&helpFile), S_OK);
    EXPECT_EQ(helpFile, nullptr);
    GUID guid{};
    taken->GetGUID(&guid);
    EXPECT_TRUE(IsEqualGUID(guid, kGuid));
    taken->Release();

    // Taking it cleared the slot.
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(GuidText, FormatsAndParses) {
    constexpr CLSID kClsid = {
        0xBF94BE14, 0x0B72, 0x448C, {0x84, 0x3D, 0x46, 0x79, 0x34, 0xE5, 0x08, 0x95}};
    // The text takes 38 characters, braces and dashes included, and one terminator. With room for
    // 38 the call answers 0.
    char16_t text[39];
    EXPECT_EQ(StringFromGUID2(kClsid, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{BF94BE14-0B72-448C-843D-467934E50895}");
    EXPECT_EQ(StringFromGUID2(kClsid, text, 38), 0);
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(u"{bf94be14-0b72-448c-843d-467934e50895}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualCLSID(parsed, kClsid));
    // In turn: empty, one digit short, no closing brace, a plus for a dash, and a G among the hex
    // digits.
    for (const char16_t* bad :
         {u"", u"{BF94BE14-0B72-448C-843D-467934E5089}", u"{BF94BE14-0B72-448C-843D-467934E50895",
          u"{BF94BE14+0B72-448C-843D-467934E50895}", u"{BG94BE14-0B72-448C-843D-467934E50895}"}) {
        EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING);
    }
}

}  // namespace
