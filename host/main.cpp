// rastergate: a stand-in for the host application. It loads the filter module the way the host
// does and drives it from the command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "export_settings_command.h"
#include "first_page_gate.h"
#include "host/lib/import_output.h"
#include "host/lib/rastergate_file_stream.h"
#include "host/lib/rastergate_module.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/text_coding.h"
#include "platform/win32.h"

namespace {

// Goes to standard output when --help is given without a command, and to standard error when the
// command line is wrong. RG_MODULE_FILE_NAME is joined in by literal concatenation, so it has to
// be a narrow string literal.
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
    "  --module PATH           the filter module (default: " RG_MODULE_FILE_NAME
    " beside this\n"
    "                          program)\n"
    "  --help                  this text, or a command's own with COMMAND --help\n";

// One row of the command table. `name` is compared with the first word of the command line,
// `usage` and `help` are printed together, and `arguments` counts the operands after the name, so
// import's 2 means three words in all.
struct Command {
    const char* name;
    const char* usage;
    const char* help;
    size_t arguments;
};

// A command whose options are its own and counted by it.
constexpr size_t kOwnOptions = static_cast<size_t>(-1);

// main looks a command up here but picks the function to run in its own chain of comparisons,
// whose last branch is dump. A new row therefore needs a branch there too, or it would run Dump.
constexpr Command kCommands[] = {
    {"import", "rastergate import [--module PATH] [--force] IN.tif OUT.qnd|-",
     "Loads the filter module, creates the filter through its class factory, rates IN.tif\n"
     "with ProbeFile and imports it with DoImport into OUT.qnd. A file that is missing,\n"
     "cannot be read, is no regular file, has a name that is not UTF-8 or is OUT itself is\n"
     "refused, and so is one rated 0 (not a TIFF file) or giving no page unless --force is\n"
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

// Returns the exit status 1 along with printing the message, so that a caller can report and leave
// in one statement. Command lines that lack a command or have the wrong operands return 2 without
// going through the result of this function.
int Fail(const std::string& message) {
    std::fprintf(stderr, "rastergate: %s\n", message.c_str());
    return 1;
}

// The filter takes a path in UTF-16. A name that does not come back from UTF-16 byte for byte
// would name another file there (an invalid byte becomes U+FFFD), so it is refused.
bool WidenPath(const std::string& path, std::u16string& wide, int& status) {
    const auto widened = Widen(path, CP_UTF8, MB_ERR_INVALID_CHARS);
    const auto back =
        widened ? Narrow(*widened, CP_UTF8, WC_ERR_INVALID_CHARS) : std::optional<std::string>();
    // `back` is empty when either conversion failed, because the narrowing is skipped once the
    // widening gave nothing. One test thus covers both failures and the byte comparison.
    if (!back || *back != path) {
        wide.clear();
        status = Fail("cannot read " + path + ": the name is not valid UTF-8");
        return false;
    }
    wide = *widened;
    return true;
}

// Loads the module and creates the filter.
bool OpenFilter(FilterModule& module, const std::string& modulePath, IQPFilter** filter,
                int& status) {
    if (!module.Load(modulePath)) {
        status = Fail("cannot load the filter module: " + module.error());
        return false;
    }
    // From here on success hands the caller a reference that it must release itself, while its
    // FilterModule is still in scope. On failure the caller gets false and a status already set to
    // 1, and has nothing to release.
    const HRESULT hr = module.CreateFilter(filter);
    if (FAILED(hr)) {
        status = Fail("cannot create the filter object (" + HresultText(hr) + ")");
        return false;
    }
    return true;
}

// The rating goes to standard output and does not affect the exit status: a file rated 0 still
// ends with 0, and 1 means that no rating could be obtained.
int Probe(const std::string& modulePath, const std::string& path) {
    FilterModule module;
    IQPFilter* filter = nullptr;
    int status = 0;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
    INT rating = 0;
    std::u16string widePath;
    // The filter already exists at this point, so this early return has to release it. Import
    // converts its path before creating the filter and has no such duty.
    if (!WidenPath(path, widePath, status)) {
        filter->Release();
        return status;
    }
    const HRESULT hr = filter->ProbeFile(widePath.c_str(), &rating);
    // Released before the result is looked at, so the failing and the succeeding path both drop
    // the reference.
    filter->Release();
    if (FAILED(hr)) {
        return Fail("ProbeFile failed (" + HresultText(hr) + ")");
    }
    std::printf("%d\n", static_cast<int>(rating));
    return 0;
}

// A missing or unreadable input, one that is not a file the filter can seek in, and one that
// is also the output are refused with their reason before the filter sees them.
bool CheckInput(const std::string& in, const std::string& out, std::u16string& widePath,
                int& status) {
    // An empty string from InputProblem means that nothing is wrong. This test comes first so that
    // a missing file is reported as such and not by a later, less telling message.
    if (const std::string problem = InputProblem(in); !problem.empty()) {
        status = Fail("cannot read " + in + ": " + problem);
        return false;
    }
    if (!WidenPath(in, widePath, status)) {
        return false;
    }
    // `out` may be "-" here, which is why the message has its own wording for the standard output.
    // Reading and writing the same file would let the import destroy its own source.
    if (IsSameFile(in, out)) {
        status = Fail("cannot write " + (out == "-" ? std::string("standard output") : out) +
                      ": it is the input " + in);
        return false;
    }
    return true;
}

// Everything that can be refused without an output is refused first: the input, the module, the
// rating. Only then is the output opened, and only a fully successful import reaches Commit. Each
// return after OpenFilter has to release the filter, and from the gate's creation on the gate as
// well.
int Import(const std::string& modulePath, const std::string& in, const std::string& out,
           bool force) {
    int status = 0;
    std::u16string widePath;
    if (!CheckInput(in, out, widePath, status)) {
        return status;
    }
    FilterModule module;
    IQPFilter* filter = nullptr;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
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
    // Declared before `output` on purpose: locals are destroyed in reverse order, so the guard is
    // still in place while the output's destructor runs, on every return path below.
    const ImportSignalGuard signals;
    ImportOutput output;
    if (!output.Open(out)) {
        filter->Release();
        return Fail(output.error());
    }
    // The filter is given this gate and not the output's own stream, so that the result of the
    // import can be judged before OpenGate is called. A null gate is reported as lack of memory.
    IStream* gate = CreateFirstPageGate(output.stream());
    if (gate == nullptr) {
        filter->Release();
        return Fail("import failed: " + HresultText(E_OUTOFMEMORY));
    }
    hr = filter->DoImport(widePath.c_str(), gate, 0);
    std::string description;
    if (FAILED(hr)) {
        // The description is asked from the filter object, so it has to be taken before the
        // Release below gives the filter up.
        description = TakeErrorDescription(filter, IID_IQPFilter);
    }
    filter->Release();
    // The filter's answer to a file it could not read a page from is success and a document
    // without pages; only --force asks for that document.
    const bool noPage = SUCCEEDED(hr) && GateHoldsNoPage(gate);
    if (SUCCEEDED(hr) && (!noPage || force)) {
        // The result replaces `hr`, so a failure to open the gate is reported by the same branch
        // as a failed import, only with an empty description. With --force this also runs for a
        // document without pages.
        hr = OpenGate(gate);
    }
    // Both gate calls above need the gate alive, so it is released only now, and before Commit
    // finishes the output.
    gate->Release();
    if (noPage && !force) {
        return Fail(in + ": no page could be read");
    }
    if (FAILED(hr)) {
        // The status is kept in a variable because the second call of Fail below only adds a line
        // to the report; its return value is dropped.
        status = Fail("import failed (" + HresultText(hr) + ")" +
                      (description.empty() ? std::string() : ": " + description));
        // What the filter's message cannot say: why the destination took no more.
        if (const std::string why = output.WriteFailure(); !why.empty()) {
            Fail(why);
        }
        return status;
    }
    // Last step, reached only when the import and the gate both succeeded. A failure here still
    // makes the whole command fail with status 1.
    if (!output.Commit()) {
        return Fail(output.error());
    }
    return 0;
}

// `words` still begins with the command name, which takes the place the program name has in an
// ordinary argv. It is not const because the argument array needs writable char pointers.
int ExportSettings(const std::string& modulePath, std::vector<std::string>& words) {
    FilterModule module;
    IQPFilter* filter = nullptr;
    int status = 0;
    if (!OpenFilter(module, modulePath, &filter, status)) {
        return status;
    }
    std::vector<char*> arguments;
    for (std::string& word : words) {
        // Points into the strings of `words`, so that vector must not be changed until
        // RunExportSettings has returned.
        arguments.push_back(word.data());
    }
    // The closing null is not counted: three words give a count of 3 and an array of four entries,
    // as with main's own argv.
    arguments.push_back(nullptr);
    status = RunExportSettings(static_cast<int>(words.size()), arguments.data(), filter);
    filter->Release();
    return status;
}

// Needs the module only, no filter object. `doRegister` chooses both the function called and the
// word used in the message.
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
#ifdef _WIN32
    // A narrow name would be read in the ANSI code page; the argument is UTF-8.
    std::ifstream file(std::filesystem::path(WidenUtf8(path)), std::ios::binary);
#else
    std::ifstream file(path, std::ios::binary);
#endif
    if (!file) {
        return Fail("cannot open " + path);
    }
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function. An empty file gives an empty vector, which the reader then reports as a
    // missing signature.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    QndReadOptions options;
    // A document that stops after a whole record counts as readable and ends with status 0, while
    // one cut inside a record ends with 1.
    options.allowIncomplete = true;
    std::fputs(DumpQnd(bytes, options).c_str(), stdout);
    // DumpQnd turns a fault into text and does not tell its caller about it, so the document is
    // read a second time just for the exit status. Both reads must use the same options, or the
    // status could contradict the printed text.
    try {
        ReadQnd(bytes, options);
    } catch (const QndFormatError&) {
        return 1;
    }
    return 0;
}

#ifdef _WIN32
// The command line in UTF-16, as UTF-8: main's narrow arguments come in the ANSI code page,
// which has no place for most letters. False when an argument is no valid UTF-16.
bool CommandLineArguments(std::vector<std::string>& arguments) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return false;
    }
    bool valid = true;
    // Starts at 1 because the first word is the program's name. The loop stops at the first word
    // that cannot be converted, leaving the earlier ones in `arguments`.
    for (int i = 1; i < count && valid; ++i) {
        std::optional<std::string> word = Narrow(words[i], CP_UTF8, WC_ERR_INVALID_CHARS);
        valid = word.has_value();
        if (valid) {
            arguments.push_back(std::move(*word));
        }
    }
    // The words and their pointer array are one allocation, freed by this single call whether or
    // not the conversion succeeded.
    LocalFree(words);
    return valid;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    if (!CommandLineArguments(arguments)) {
        std::fputs(kUsage, stderr);
        std::fputs("rastergate: an argument is not valid Unicode text\n", stderr);
        return 2;
    }
#else
    arguments.assign(argv + 1, argv + argc);
#endif
    std::string modulePath;
    bool help = false;
    bool force = false;
    std::vector<std::string> words;
    // --help, --module and --force are taken out wherever they stand, also after the command, so
    // the commands never see them among their words.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--module") {
            if (i + 1 >= arguments.size()) {
                return Fail("--module needs a path");
            }
            modulePath = arguments[++i];
        } else if (arg.rfind("--module=", 0) == 0) {
            // 9 is the length of "--module=", so "--module=a.dll" leaves "a.dll".
            modulePath = arg.substr(9);
        } else if (arg == "--force") {
            force = true;
        } else if (arg.size() > 1 && arg[0] == '-' && words.empty()) {
            // Refused only before the command. Later words with a dash are kept, for
            // export-settings to interpret; "import --fast a.tif b.qnd" then has three operands
            // and fails the count check below. A lone "-" is too short for this branch and stays
            // an operand.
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
    // Comes before the operand checks, so that "import --help" works without file names.
    if (help) {
        PrintCommandHelp(*command, stdout);
        return 0;
    }
    // The command itself is not counted: "import a.tif b.qnd" is three words and two operands. The
    // accesses to words[1] and words[2] further down rely on this check.
    if (command->arguments != kOwnOptions && words.size() - 1 != command->arguments) {
        PrintCommandHelp(*command, stderr);
        return 2;
    }
    // An empty operand is what an unset variable gives: a wrong argument, never a file name.
    if (command->arguments != kOwnOptions &&
        std::any_of(words.begin() + 1, words.end(),
                    [](const std::string& w) { return w.empty(); })) {
        PrintCommandHelp(*command, stderr);
        std::fputs("rastergate: a file name is empty\n", stderr);
        return 2;
    }
    // The loop above has already removed --force from the words, so without this test the other
    // commands would silently ignore it.
    if (force && words[0] != "import") {
        PrintCommandHelp(*command, stderr);
        return Fail("--force applies to import only");
    }
    // An empty value, as in "--module=", also selects the default module.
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
        // Only dump is left here, as the command was found in the table and the other names are
        // handled above.
        status = Dump(words[1]);
    }
    // Only a successful CoInitialize may be balanced, and S_FALSE counts as success too. The
    // filter and module are locals of the command functions, so they are gone by now.
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return status;
}
