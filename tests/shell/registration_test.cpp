/*
 * Runs the filter's registration and unregistration against a sandboxed registry and compares text
 * dumps of the resulting keys with one expected table. A test creates its RegistrySandbox first,
 * so that the calls after it work on the sandbox's state. Registration joins the dumps of the
 * three keys concerned into one string, which Expected spells out in full. The cases cover
 * machine-wide registration, the fallback to the user's classes, removal, and several processes
 * working at once.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "com/registry_sandbox.h"
#include "platform/services.h"
#include "platform/win32.h"
#include "shell/dll_entry.h"

namespace {

const std::u16string kClassKey = u"CLSID\\{BF94BE14-0B72-448C-843D-467934E50895}";

// The registration of the class, read under a classes key.
std::string Registration(HKEY classes) {
    // The labels keep the three dumps apart. A key that does not exist dumps as an empty string,
    // so a fully unregistered class gives just the labels run together, the text that the
    // concurrency test compares with.
    return "ProgID" + DumpRegistry(classes, u"RasterGateSummit.Filter.11") + "IndependentProgID" +
           DumpRegistry(classes, u"RasterGateSummit.Filter") + "Class" +
           DumpRegistry(classes, kClassKey);
}

// In a dump a key gives a line with its path below the dumped key, so the dumped key itself gives
// an empty line. A value gives path, bar, name, type and data, where @ is the default value, s a
// string and d the numeric FilterID.
std::string Expected() {
    // The server path depends on where the build put the binary, so it is asked for at run time.
    const std::string module = ModuleFileNameUtf8(GetModuleInstance());
    return "ProgID\n"
           "|@=s:Quendix TIFF Import Filter\n"
           "\\CLSID\n"
           "\\CLSID|@=s:{BF94BE14-0B72-448C-843D-467934E50895}\n"
           "IndependentProgID\n"
           "|@=s:Quendix TIFF Import Filter\n"
           "\\CLSID\n"
           "\\CLSID|@=s:{BF94BE14-0B72-448C-843D-467934E50895}\n"
           "\\CurVer\n"
           "\\CurVer|@=s:RasterGateSummit.Filter.11\n"
           "Class\n"
           "|@=s:Quendix TIFF Import Filter\n"
           "|Language=s:ENG\n"
           "|QPFVersion=s:7,1,0,2\n"
           "\\Config\n"
           "\\Config|Extensions=s:*.tif\n"
           "\\Config|FilterID=d:310\n"
           "\\Config|TypeName=s:TIFF (New)\n"
           "\\Implemented Categories\n"
           "\\Implemented Categories\\{42F818E1-9EF6-4241-909B-91E783B9B9E5}\n"
           "\\InprocServer32\n"
           "\\InprocServer32|@=s:" +
           module +
           "\n"
           "\\InprocServer32|ThreadingModel=s:Apartment\n"
           "\\ProgID\n"
           "\\ProgID|@=s:RasterGateSummit.Filter.11\n"
           "\\TypeLib\n"
           "\\TypeLib|@=s:{83989CC0-4C99-4525-90B7-82AA4E7FE718}\n"
           "\\VersionIndependentProgID\n"
           "\\VersionIndependentProgID|@=s:RasterGateSummit.Filter\n";
}

HKEY OpenClasses(HKEY hive) {
    HKEY key = nullptr;
    // A fatal assertion cannot be used in a function that returns a value; if the open fails, the
    // test is marked failed and the null key is returned. The caller closes the key.
    EXPECT_EQ(RegOpenKeyExW(hive, u"Software\\Classes", 0, KEY_READ, &key), ERROR_SUCCESS);
    return key;
}

TEST(Registration, MachineWideWritesTheTable) {
    RegistrySandbox sandbox;
    ASSERT_EQ(FilterDllRegisterServer(), S_OK);
    HKEY machine = OpenClasses(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(Registration(machine), Expected());
    EXPECT_EQ(DumpRegistry(machine, u"..TestAccKey1234"), "");
    RegCloseKey(machine);
    // A lone newline is the dump of a key that exists and is empty, while an absent key gives an
    // empty string. Nothing may have reached the user's hive.
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\Classes"), "\n");

    // Registering again replaces the class key whole.
    HKEY stale = nullptr;
    // The planted subkey would add a line to the dump, so the equality below holds only if
    // registering removed it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (kClassKey + u"\\Stale").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &stale, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stale);
    ASSERT_EQ(FilterDllRegisterServer(), S_OK);
    EXPECT_EQ(Registration(HKEY_CLASSES_ROOT), Expected());
}

TEST(Registration, WithoutMachineRightsGoesToTheUser) {
    RegistrySandbox sandbox;
    // Has to precede the registration, which then finds the machine's classes closed to writing
    // and falls back to the user's hive.
    sandbox.MachineReadOnly();
    ASSERT_EQ(FilterDllRegisterServer(), S_OK);
    HKEY user = OpenClasses(HKEY_CURRENT_USER);
    EXPECT_EQ(Registration(user), Expected());
    EXPECT_EQ(DumpRegistry(user, u"..TestAccKey1234"), "");
    RegCloseKey(user);
    EXPECT_EQ(DumpRegistry(HKEY_LOCAL_MACHINE, u"Software\\Classes"), "\n");
    // The redirection was removed: the classes root is the merged view again.
    EXPECT_EQ(Registration(HKEY_CLASSES_ROOT), Expected());

    ASSERT_EQ(FilterDllUnregisterServer(), S_OK);
    // The class and both program ids are gone, but the CLSID parent stays because other classes
    // share it.
    EXPECT_EQ(DumpRegistry(HKEY_CURRENT_USER, u"Software\\Classes"), "\n\\CLSID\n");
}

TEST(Registration, UnregisterLeavesTheClsidKeyAndOtherClasses) {
    RegistrySandbox sandbox;
    HKEY other = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);
    ASSERT_EQ(FilterDllRegisterServer(), S_OK);
    ASSERT_EQ(FilterDllUnregisterServer(), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_LOCAL_MACHINE, u"Software\\Classes"),
              "\n\\CLSID\n\\CLSID\\{00000000-0000-0000-0000-000000000001}\n");
    // Nothing left to remove is no failure.
    EXPECT_EQ(FilterDllUnregisterServer(), S_OK);
}

// Runs the actions in processes of their own, released at the same moment; whether each
// answered S_OK.
std::vector<bool> RunTogether(const std::vector<HRESULT (*)()>& actions) {
    // The pipe is the starting gate. The children block on reading it, and closing its last write
    // end gives them all end-of-file at once.
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (HRESULT (*action)() : actions) {
        const pid_t pid = fork();
        if (pid == 0) {
            // A child inherits the write end too, and end-of-file comes only when every copy is
            // closed; without this line the children would wait for ever.
            close(gate[1]);
            char byte = 0;
            (void)!read(gate[0], &byte, 1);  // returns when the parent closes its end
            // _exit skips the exit handlers and buffered output inherited from the parent, which
            // would otherwise run or be written a second time. The exit code carries the result
            // back.
            _exit(action() == S_OK ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    std::vector<bool> succeeded;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal did not exit normally and counts as failed.
        succeeded.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return succeeded;
}

TEST(Registration, ConcurrentRegistrationsTakeTurns) {
    RegistrySandbox sandbox;
    const std::string unregistered = "ProgIDIndependentProgIDClass";
    // How the processes interleave differs from run to run, hence several rounds. The sandbox is
    // kept between them, so a round may start from a registered or an unregistered class.
    for (int round = 0; round < 8; ++round) {
        EXPECT_EQ(RunTogether({&FilterDllRegisterServer, &FilterDllRegisterServer}),
                  (std::vector<bool>{true, true}))
            << "round " << round;
        EXPECT_EQ(Registration(HKEY_CLASSES_ROOT), Expected()) << "round " << round;

        // Against an unregistration, either order may win, but both end well.
        EXPECT_EQ(RunTogether({&FilterDllRegisterServer, &FilterDllUnregisterServer}),
                  (std::vector<bool>{true, true}))
            << "round " << round;
        const std::string after = Registration(HKEY_CLASSES_ROOT);
        // Whichever process ran last decides the state; a mixture of both, such as a program id
        // without its class, is a failure.
        EXPECT_TRUE(after == Expected() || after == unregistered) << "round " << round << after;
    }
}

}  // namespace
