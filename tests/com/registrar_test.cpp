/*
 * Feeds registration scripts to Registrar inside a private registry and compares the resulting
 * subtree as a text dump. The table cases register a script, dump, unregister the same script and
 * dump again. The remaining tests cover what may go wrong: scripts that must be refused while
 * parsing, content that other programs own, and a write that fails halfway and has to be rolled
 * back.
 */
#include "com/registrar.h"

#include <gtest/gtest.h>

#include "com/registry_sandbox.h"

namespace {

struct ScriptCase {
    const char* name;
    const char16_t* script;
    const char* registered;    // dump of HKCU\Software\T after registering
    const char* unregistered;  // and after unregistering
};

// In the dumps "@" marks a key's default value. Inside quotes a doubled quote stands for one quote
// and "%%" for one percent sign. Numbers may be hexadecimal, so '0x10' is dumped as 16. A NoRemove
// key survives unregistering, but its values and its other subkeys go, which leaves the single
// line "\n".
const ScriptCase kScripts[] = {
    {"KeysAndValues",
     u"HKCU { NoRemove Software { T = s 'top' { val a = s 'it''s' val n = d '0x10' "
     u"val m = d '4294967295' Sub { Leaf = s '' } 'With space' } } }",
     "\n|@=s:top\n|a=s:it's\n|m=d:4294967295\n|n=d:16\n\\Sub\n\\Sub\\Leaf\n\\Sub\\Leaf|@=s:\n"
     "\\With space\n",
     ""},
    {"LongRootNameAndKeywordCase",
     u"HKEY_CURRENT_USER\n{\n\tnoremove Software\n\t{\n\t\tT\n\t\t{\n\t\t\tVAL v = S 'x'\n"
     u"\t\t}\n\t}\n}\n",
     "\n|v=s:x\n", ""},
    {"Replacements",
     u"HKCU { NoRemove Software { T { val q = s '%MODULE%' val r = s '100%%' "
     u"K%Module_Raw% } } }",
     "\n|q=s:/opt/it's.so\n|r=s:100%\n\\K/opt/it's.so\n", ""},
    {"NoRemoveKeyStays", u"HKCU { NoRemove Software { NoRemove T { val v = d '1' Gone } } }",
     "\n|v=d:1\n\\Gone\n", "\n"},
};

class RegistrarScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(RegistrarScripts, RegisterThenUnregister) {
    RegistrySandbox sandbox;
    const ScriptCase& c = GetParam();
    Registrar registrar;
    // Replacements go in before quotes are read, so text meant for a quoted value needs its quote
    // doubled; the raw form is for places without quotes. The script's %MODULE% finds this name
    // although the case differs.
    registrar.AddReplacement(u"Module", u"/opt/it''s.so");
    registrar.AddReplacement(u"Module_Raw", u"/opt/it's.so");
    ASSERT_EQ(registrar.RegisterScript(c.script), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\T"), c.registered);
    ASSERT_EQ(registrar.UnregisterScript(c.script), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\T"), c.unregistered);
    // Software is marked NoRemove in each script, so it must outlive T. Even an empty key dumps as
    // "\n".
    EXPECT_NE(DumpRegistry(HKEY_CURRENT_USER, u"Software"), "");
}

// The names become part of the test names, so they must be unique and use letters and digits only.
INSTANTIATE_TEST_SUITE_P(Scripts, RegistrarScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Registrar, RefusesBadScriptsBeforeWriting) {
    // 4294967296 is one more than a DWORD can hold. In '50%' the percent sign opens a replacement
    // that is not closed.
    const char16_t* bad[] = {
        u"HKCU { NoRemove Software { T { val v = s 'x' }",  // unclosed brace
        u"HKXX { T }",
        u"HKCU T",
        u"HKCU { val v = s 'x' }",  // a value needs a key
        u"HKCU { T = x 'y' }",
        u"HKCU { T = d 'abc' }",
        u"HKCU { T = d '4294967296' }",
        u"HKCU { T = s 'unterminated }",
        u"HKCU { T = s '%UNKNOWN%' }",
        u"HKCU { T = s '50%' }",
        u"HKCU { 'a\\b' }",
        u"HKCU { ForceRemove }",
        u"HKCU { T = }",
    };
    for (const char16_t* script : bad) {
        RegistrySandbox sandbox;
        Registrar registrar;
        EXPECT_EQ(registrar.RegisterScript(script), DISP_E_EXCEPTION) << RegistryNarrow(script);
        EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"T"), "") << RegistryNarrow(script);
    }
}

TEST(Registrar, ForceRemoveReplacesAndPlainKeysKeepForeignContent) {
    RegistrySandbox sandbox;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\T\\Old", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\P\\Foreign", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // ForceRemove clears T before creating it, so Old disappears. P has no prefix and is merged
    // with what is there.
    const char16_t* script = u"HKCU { NoRemove Software { ForceRemove T { New } P { Mine } } }";
    Registrar registrar;
    ASSERT_EQ(registrar.RegisterScript(script), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\T"), "\n\\New\n");
    ASSERT_EQ(registrar.UnregisterScript(script), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\T"), "");
    // P still holds a key the script did not write, so it stays.
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\P"), "\n\\Foreign\n");
    // Unregistering what is not there is no failure.
    EXPECT_EQ(registrar.UnregisterScript(script), S_OK);
}

TEST(Registrar, FailedRegistrationIsUndone) {
    RegistrySandbox sandbox;
    // This must follow the sandbox, whose constructor clears the setting. The HKCU part succeeds
    // first, then HKLM is denied, and key A has to be taken back.
    sandbox.MachineReadOnly();
    Registrar registrar;
    EXPECT_EQ(registrar.RegisterScript(
                  u"HKCU { NoRemove Software { A { val v = s 'x' } } } HKLM { NoRemove Software "
                  u"{ B } }"),
              E_ACCESSDENIED);
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\A"), "");
}

}  // namespace
