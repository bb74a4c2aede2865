// rastergate: a stand-in for the host application. It loads the filter module the way the host
// does and drives it from the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export_settings_command.h"
#include "host/lib/import_output.h"
#include "host/lib/rastergate_file_stream.h"
#include "host/lib/rastergate_module.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/win32.h"

namespace {

constexpr const char* kUsage =
    "usage: rastergate [--module PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  import IN.tif OUT.qnd   import a TIFF file into a Qnd document (OUT '-': standard\n"
    "                          output; --force: a file not rated as TIFF as well)\n"
    "  probe FILE              show the filter's rating of a file (10: TIFF, 0: not)\n"
    "  register                register the filter (per user without machine-wide rights)\n"
    "  unregister              remove the filter's registration\n"
    "  dump FILE.qnd           print a Qnd document, one record per line\n"
    "  export-settings [OPTS]  show the filter's TIFF export settings and print its\n"
    "                          configuration text (export-settings --help for the options)\n"
    "\n"
    "options:\n"
    "  --module PATH           the filter module (default: librastergate.so beside this\n"
    "                          program)\n"
    "  --help                  this text, or a command's own with COMMAND --help\n";

struct Command {
    const char* name;
    const char* usage;
    const char* help;
    size_t arguments;
};

// A command whose options are its own and counted by it.
constexpr size_t kOwnOptions = static_cast<size_t>(-1);

constexpr Command kCommands[] = {
    {"import", "rastergate import [--module PATH] [--force] IN.tif OUT.qnd|-",
     "Loads the filter module, creates the filter through its class factory, rates IN.tif\n"
     "with ProbeFile and imports it with DoImport into OUT.qnd. A file that is missing or\n"
     "cannot be read is refused, and so is one rated 0 (not a TIFF file) unless --force is\n"
     "given. The document is written under a temporary name beside OUT.qnd (beside\n"
     "the file a symbolic link names) and renamed once it is complete and on the disk, so a\n"
     "failed or interrupted import leaves OUT.qnd as it was. OUT '-' is the standard output;\n"
     "a pipe or a device is written directly; a folder is refused.\n"
     "\n"
     "Exit status: 0 imported; 1 refused or failed (the reason, and the filter's error\n"
     "description, are printed); 2 wrong arguments. Ended by SIGINT, SIGTERM or SIGHUP, it\n"
     "removes its temporary, says which signal ended it and ends by that signal.\n",
     2},
    {"probe", "rastergate probe [--module PATH] FILE",
     "Prints the rating that the filter's ProbeFile gives FILE: 10 for a TIFF file, else 0.\n", 1},
    {"register", "rastergate register [--module PATH]",
     "Runs the module's DllRegisterServer: machine-wide when allowed, else for the current\n"
     "user.\n",
     0},
    {"unregister", "rastergate unregister [--module PATH]",
     "Runs the module's DllUnregisterServer.\n", 0},
    {"dump", "rastergate dump FILE.qnd",
     "Reads a Qnd document and prints its records, one per line, indented by level. A\n"
     "document that stops early is dumped as far as it goes, followed by the fault.\n",
     1},
    {"export-settings", "rastergate export-settings [--module PATH] [OPTIONS]",
     "Calls the filter's GetExportOptions and prints the configuration text. The options\n"
     "choose what the user would choose in the settings dialog (--resolution DPI,\n"
     "--compression NAME, --quality N, --pixel-order NAME, --byte-order NAME,\n"
     "--save-transparency, --cancel); without options, at a terminal, it asks for the\n"
     "resolution. Exit status 0 with the text printed, 1 when cancelled or refused.\n",
     kOwnOptions},
};

void PrintCommandHelp(const Command& command, FILE* out) {
    std::fprintf(out, "usage: %s\n\n%s", command.usage, command.help);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "rastergate: %s\n", message.c_str());
    return 1;
}

// Loads the module and creates the filter.
bool OpenFilter(FilterModule& module, const std::string& modulePath, IQPFilter** filter,
                int& status) {
    if (!module.Load(modulePath)) {
        status = Fail("cannot load the filter module: " + module.error());
        return false;
    }
    const HRESULT hr = module.CreateFilter(filter);
    if (FAILED(hr)) {
        status = Fail("cannot create the filter object (" + HresultText(hr) + ")");
        return false;
    }
    return true;
}

int Probe(const std::string& modulePath, const std::string& path) {
    FilterModule module;
    IQPFilter* filter = nullptr;
    int status = 0;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
    INT rating = 0;
    const std::u16string widePath = WidenUtf8(path);
    const HRESULT hr = filter->ProbeFile(widePath.c_str(), &rating);
    filter->Release();
    if (FAILED(hr)) {
        return Fail("ProbeFile failed (" + HresultText(hr) + ")");
    }
    std::printf("%d\n", static_cast<int>(rating));
    return 0;
}

// A missing, unreadable or non-file input is refused with its reason before the filter
// sees it.
bool CheckInput(const std::string& in, int& status) {
    if (const int error = InputError(in); error != 0) {
        status = Fail("cannot read " + in + ": " + std::strerror(error));
        return false;
    }
    return true;
}

int Import(const std::string& modulePath, const std::string& in, const std::string& out,
           bool force) {
    int status = 0;
    if (!CheckInput(in, status)) {
        return status;
    }
    FilterModule module;
    IQPFilter* filter = nullptr;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
    const std::u16string widePath = WidenUtf8(in);
    INT rating = 0;
    HRESULT hr = filter->ProbeFile(widePath.c_str(), &rating);
    if (FAILED(hr)) {
        filter->Release();
        return Fail("ProbeFile failed (" + HresultText(hr) + ")");
    }
    if (rating == 0 && !force) {
        // The filter would answer with an empty document.
        filter->Release();
        return Fail(in + ": not a TIFF file (--force imports it anyway)");
    }
    const ImportSignalGuard signals;
    ImportOutput output;
    if (!output.Open(out)) {
        filter->Release();
        return Fail(output.error());
    }
    hr = filter->DoImport(widePath.c_str(), output.stream(), 0);
    std::string description;
    if (FAILED(hr)) {
        description = TakeErrorDescription(filter, IID_IQPFilter);
    }
    filter->Release();
    if (FAILED(hr)) {
        status = Fail("import failed (" + HresultText(hr) + ")" +
                      (description.empty() ? std::string() : ": " + description));
        // What the filter's message cannot say: why the destination took no more.
        if (const std::string why = output.WriteFailure(); !why.empty()) {
            Fail(why);
        }
        return status;
    }
    if (!output.Commit()) {
        return Fail(output.error());
    }
    return 0;
}

int ExportSettings(const std::string& modulePath, std::vector<std::string>& words) {
    FilterModule module;
    IQPFilter* filter = nullptr;
    int status = 0;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    status = RunExportSettings(static_cast<int>(words.size()), arguments.data(), filter);
    filter->Release();
    return status;
}

int Register(const std::string& modulePath, bool doRegister) {
    FilterModule module;
    if (!module.Load(modulePath)) {
        return Fail("cannot load the filter module: " + module.error());
    }
    const HRESULT hr = doRegister ? module.Register() : module.Unregister();
    if (FAILED(hr)) {
        return Fail(std::string(doRegister ? "registration" : "unregistration") + " failed (" +
                    HresultText(hr) + ")");
    }
    return 0;
}

int Dump(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Fail("cannot open " + path);
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    QndReadOptions options;
    options.allowIncomplete = true;
    std::fputs(DumpQnd(bytes, options).c_str(), stdout);
    try {
        ReadQnd(bytes, options);
    } catch (const QndFormatError&) {
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath;
    bool help = false;
    bool force = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--module") {
            if (i + 1 >= argc) {
                return Fail("--module needs a path");
            }
            modulePath = argv[++i];
        } else if (arg.rfind("--module=", 0) == 0) {
            modulePath = arg.substr(9);
        } else if (arg == "--force") {
            force = true;
        } else if (arg.size() > 1 && arg[0] == '-' && words.empty()) {
            std::fputs(kUsage, stderr);
            return Fail("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) {
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
        if (words[0] == candidate.name) {
            command = &candidate;
        }
    }
    if (command == nullptr) {
        std::fputs(kUsage, stderr);
        return Fail("unknown command " + words[0]);
    }
    if (help) {
        PrintCommandHelp(*command, stdout);
        return 0;
    }
    if (command->arguments != kOwnOptions && words.size() - 1 != command->arguments) {
        PrintCommandHelp(*command, stderr);
        return 2;
    }
    if (force && words[0] != "import") {
        PrintCommandHelp(*command, stderr);
        return Fail("--force applies to import only");
    }
    if (modulePath.empty()) {
        modulePath = DefaultModulePath();
    }
    // The host's thread is a COM apartment thread.
    const HRESULT initialised = CoInitialize(nullptr);
    int status = 0;
    const std::string& name = words[0];
    if (name == "import") {
        status = Import(modulePath, words[1], words[2], force);
    } else if (name == "probe") {
        status = Probe(modulePath, words[1]);
    } else if (name == "register" || name == "unregister") {
        status = Register(modulePath, name == "register");
    } else if (name == "export-settings") {
        status = ExportSettings(modulePath, words);
    } else {
        status = Dump(words[1]);
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return status;
}
