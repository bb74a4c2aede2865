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
#include "host/qnd_reader.h"
#include "platform/win32.h"
#include "rastergate_file_stream.h"
#include "rastergate_module.h"

namespace {

constexpr const char* kUsage =
    "usage: rastergate [--module PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  import IN.tif OUT.qnd   import a TIFF file into a Qnd document\n"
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
    {"import", "rastergate import [--module PATH] IN.tif OUT.qnd",
     "Loads the filter module, creates the filter through its class factory, rates IN.tif\n"
     "with ProbeFile and imports it with DoImport into OUT.qnd. The document is written\n"
     "under a temporary name and renamed when the import succeeds, so a failed import leaves\n"
     "no OUT.qnd behind. On failure the filter's error description is printed and the exit\n"
     "status is 1.\n",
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

std::u16string Widen(const std::string& text) {
    if (text.empty() || text.size() > INT32_MAX) {
        return {};
    }
    const auto bytes = static_cast<int32_t>(text.size());
    const int32_t units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units);
    return wide;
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
    const std::u16string widePath = Widen(path);
    const HRESULT hr = filter->ProbeFile(widePath.c_str(), &rating);
    filter->Release();
    if (FAILED(hr)) {
        return Fail("ProbeFile failed (" + HresultText(hr) + ")");
    }
    std::printf("%d\n", static_cast<int>(rating));
    return 0;
}

int Import(const std::string& modulePath, const std::string& in, const std::string& out) {
    FilterModule module;
    IQPFilter* filter = nullptr;
    int status = 0;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
    const std::u16string widePath = Widen(in);
    INT rating = 0;
    HRESULT hr = filter->ProbeFile(widePath.c_str(), &rating);
    if (SUCCEEDED(hr) && rating == 0) {
        std::fprintf(stderr, "rastergate: %s is rated 0 (not a TIFF header); importing anyway\n",
                     in.c_str());
    }
    // A temporary file beside the result, renamed only once the import succeeded.
    std::string temporary;
    std::string error;
    if (!CreateTemporaryFile(out + ".", temporary, error)) {
        filter->Release();
        return Fail("cannot create a file beside " + out + ": " + error);
    }
    IStream* stream = CreateFileStream(temporary);
    if (stream == nullptr) {
        RemoveFile(temporary);
        filter->Release();
        return Fail("cannot open " + temporary + ": " + std::strerror(errno));
    }
    hr = filter->DoImport(widePath.c_str(), stream, 0);
    std::string description;
    if (FAILED(hr)) {
        description = TakeErrorDescription(filter, IID_IQPFilter);
    }
    const HRESULT committed = SUCCEEDED(hr) ? stream->Commit(0) : S_OK;
    stream->Release();
    filter->Release();
    if (FAILED(hr)) {
        RemoveFile(temporary);
        return Fail("import failed (" + HresultText(hr) + ")" +
                    (description.empty() ? std::string() : ": " + description));
    }
    if (FAILED(committed) || !ReplaceFileWith(temporary, out)) {
        RemoveFile(temporary);
        return Fail("cannot write " + out);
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
    if (modulePath.empty()) {
        modulePath = DefaultModulePath();
    }
    // The host's thread is a COM apartment thread.
    const HRESULT initialised = CoInitialize(nullptr);
    int status = 0;
    const std::string& name = words[0];
    if (name == "import") {
        status = Import(modulePath, words[1], words[2]);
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
