#include "host/export_settings_command.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/qnd_reader.h"
#include "platform/win32.h"

namespace {

// Control ids of the export settings dialog.
constexpr int32_t kResolution = 201;
constexpr int32_t kCompressionNone = 202;
constexpr int32_t kCompressionLzw = 203;
constexpr int32_t kCompressionZip = 204;
constexpr int32_t kCompressionJpeg = 205;
constexpr int32_t kQualitySlider = 207;
constexpr int32_t kPixelInterleaved = 208;
constexpr int32_t kPixelPerChannel = 209;
constexpr int32_t kByteOrderPc = 210;
constexpr int32_t kByteOrderMac = 211;
constexpr int32_t kSaveTransparency = 212;

const char* const kUsage =
    "usage: rastergate export-settings [options]\n"
    "Shows the filter's export settings dialog and prints the configuration text it answers.\n"
    "The options make the choices a user would make in the dialog, then press OK:\n"
    "  --resolution TEXT        type TEXT as the resolution (dots per inch)\n"
    "  --compression KIND       none, lzw, zip or jpeg\n"
    "  --quality N              move the JPEG quality slider to N (1 to 10)\n"
    "  --pixel-order ORDER      interleaved or per-channel\n"
    "  --byte-order ORDER       pc or mac\n"
    "  --save-transparency      tick Save Transparency\n"
    "  --cancel                 press Cancel instead of OK\n"
    "Without options, at a terminal, it asks for the resolution.\n"
    "Exit status: 0 with the text printed, 1 when cancelled, 2 on error.\n";

// What the options asked for. An empty optional leaves that control as the dialog opened it. The
// button fields hold control ids, not values, so they can be clicked directly. The any flag is set
// by every option but help, even --cancel, and keeps the terminal prompt away.
struct Choices {
    std::optional<std::string> resolution;
    std::optional<int32_t> compressionButton;
    std::optional<int32_t> quality;
    std::optional<int32_t> pixelOrderButton;
    std::optional<int32_t> byteOrderButton;
    bool saveTransparency = false;
    bool cancel = false;
    bool any = false;
};

// Finds the control id for an option's word. The match is exact and case-sensitive, so "LZW" gives
// nullopt, which the caller reports as a bad value.
std::optional<int32_t> Pick(const std::string& value,
                            const std::vector<std::pair<std::string, int32_t>>& names) {
    for (const auto& [name, id] : names) {
        if (value == name) {
            return id;
        }
    }
    return std::nullopt;
}

// Parses the options; false (with a message printed) on a usage error.
bool ParseChoices(int argc, char** argv, Choices& c, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            help = true;
            // Help wins over whatever follows it, which is left unparsed, but an error in an
            // earlier option is reported first.
            return true;
        }
        c.any = true;
        if (option == "--save-transparency") {
            c.saveTransparency = true;
            continue;
        }
        if (option == "--cancel") {
            c.cancel = true;
            continue;
        }
        const bool takesValue = option == "--resolution" || option == "--compression" ||
                                option == "--quality" || option == "--pixel-order" ||
                                option == "--byte-order";
        if (!takesValue) {
            std::cerr << "rastergate export-settings: unknown option " << option << "\n";
            return false;
        }
        if (i + 1 >= argc) {
            std::cerr << "rastergate export-settings: " << option << " needs a value\n";
            return false;
        }
        // Takes the next argument whatever it looks like and steps past it: "--resolution
        // --cancel" types "--cancel" and cancels nothing.
        const std::string value = argv[++i];
        std::optional<int32_t> id;
        if (option == "--resolution") {
            // Any text is accepted, even an empty one, because the dialog is what judges it. The
            // continue skips the id check below.
            c.resolution = value;
            continue;
        }
        if (option == "--compression") {
            // The result is stored twice: in the choices, and in id for the shared check after the
            // chain.
            id = c.compressionButton = Pick(value, {{"none", kCompressionNone},
                                                    {"lzw", kCompressionLzw},
                                                    {"zip", kCompressionZip},
                                                    {"jpeg", kCompressionJpeg}});
        } else if (option == "--pixel-order") {
            id = c.pixelOrderButton = Pick(
                value, {{"interleaved", kPixelInterleaved}, {"per-channel", kPixelPerChannel}});
        } else if (option == "--byte-order") {
            id = c.byteOrderButton = Pick(value, {{"pc", kByteOrderPc}, {"mac", kByteOrderMac}});
        } else {  // --quality
            // At most two characters, all digits, so stoi can neither throw nor overflow.
            if (value.empty() || value.size() > 2 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                std::cerr << "rastergate export-settings: --quality takes a number 1 to 10\n";
                return false;
            }
            id = c.quality = std::stoi(value);
        }
        // Only a word that Pick did not find gets here empty, since the quality branch always sets
        // id.
        if (!id) {
            std::cerr << "rastergate export-settings: bad value '" << value << "' for " << option
                      << "\n";
            return false;
        }
    }
    return true;
}

// Message boxes are shown on the error stream and answered with OK.
int32_t ShowMessageBox(const std::string& text, const std::string& caption) {
    std::cerr << caption << ": " << text << "\n";
    return IDOK;
}

// Makes the choices of the command line, then presses OK or Cancel.
class OptionsUser final : public DialogUser {
public:
    explicit OptionsUser(const Choices& choices) : c_(choices) {}
    virtual ~OptionsUser() = default;

    // The compression is clicked before the slider is moved, because the quality can be set only
    // with JPEG chosen. OK or Cancel comes last, after every other choice has been made.
    void Interact(DialogSession& d) override {
        if (c_.compressionButton) {
            d.Click(*c_.compressionButton);
        }
        // The release is tried only if the drag was taken. A refusal of either prints a note and
        // the remaining choices still go ahead.
        if (c_.quality &&
            !(d.DragSlider(kQualitySlider, *c_.quality) && d.ReleaseSlider(kQualitySlider))) {
            std::cerr << "rastergate export-settings: the quality is set only with JPEG\n";
        }
        if (c_.pixelOrderButton) {
            d.Click(*c_.pixelOrderButton);
        }
        if (c_.byteOrderButton) {
            d.Click(*c_.byteOrderButton);
        }
        // A click toggles the box, so clicking one already ticked would clear it.
        if (c_.saveTransparency && !d.IsChecked(kSaveTransparency)) {
            d.Click(kSaveTransparency);
        }
        if (c_.resolution) {
            d.Type(kResolution, *c_.resolution);
        }
        d.Click(c_.cancel ? IDCANCEL : IDOK);
    }

    int32_t OnMessageBox(const std::string& text, const std::string& caption, UINT) override {
        return ShowMessageBox(text, caption);
    }

private:
    // A reference, so the choices must outlive this user; both are locals of RunExportSettings,
    // with the choices declared first.
    const Choices& c_;
};

// Asks for the resolution at the terminal until the dialog takes it; end of input cancels.
class TerminalUser final : public DialogUser {
public:
    virtual ~TerminalUser() = default;

    void Interact(DialogSession& d) override {
        std::string list;
        for (const std::string& item : d.Items(kResolution)) {
            // The separator goes before each item but the first, so 72 and 300 give "72, 300".
            list += (list.empty() ? "" : ", ") + item;
        }
        std::cout << d.Caption() << "\nResolutions offered: " << list << "\n";
        // If the dialog is still open after OK, the loop asks again and shows the text the field
        // now holds.
        while (!d.Ended()) {
            std::cout << "Resolution [" << d.Text(kResolution) << "]: " << std::flush;
            std::string line;
            if (!std::getline(std::cin, line)) {
                std::cout << "\n";
                // Without this, a closed input would make the loop fail to read forever.
                d.Click(IDCANCEL);
                return;
            }
            // An empty line keeps the text shown in the brackets and just presses OK.
            if (!line.empty()) {
                d.Type(kResolution, line);
            }
            d.Click(IDOK);
        }
    }

    int32_t OnMessageBox(const std::string& text, const std::string& caption, UINT) override {
        return ShowMessageBox(text, caption);
    }
};

}  // namespace

int RunExportSettings(int argc, char** argv, IQPFilter* filter) {
    Choices choices;
    bool help = false;
    if (!ParseChoices(argc, argv, choices, help)) {
        std::cerr << kUsage;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    // Checked after the help, so the usage text can be printed without a filter.
    if (filter == nullptr) {
        return 2;
    }

    OptionsUser optionsUser(choices);
    TerminalUser terminalUser;
    // With no options and input that isn't a terminal, the options user runs with nothing chosen
    // and simply presses OK, so a script never waits at a prompt.
    const bool ask = !choices.any && isatty(STDIN_FILENO) != 0;
    // The cast gives both branches a common type; pointers to the two sibling classes have none of
    // their own.
    DialogUser* user = ask ? static_cast<DialogUser*>(&terminalUser) : &optionsUser;

    BSTR text = nullptr;
    HRESULT hr = E_FAIL;
    {
        // The inner block ends the installation as soon as the call returns, before the result is
        // handled.
        ScopedDialogUser installed(user);
        hr = filter->GetExportOptions(0, &text);
    }
    // Compared exactly, because S_FALSE is also a success code and SUCCEEDED would take a cancel
    // for an answer.
    if (hr == S_OK) {
        // The BSTR's stored length is used, so an embedded null doesn't cut the text. The string
        // belongs to this caller, which frees it once printed.
        std::cout << Utf16ToUtf8(std::u16string(text, SysStringLen(text))) << "\n";
        SysFreeString(text);
        return 0;
    }
    if (hr == S_FALSE) {
        std::cerr << "rastergate export-settings: cancelled\n";
        return 1;
    }
    char code[16];
    // The cast makes the signed HRESULT fit %X: E_FAIL prints as 0x80004005, ten characters and a
    // terminator in the 16 available.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
    std::cerr << "rastergate export-settings: the filter failed (" << code << ")\n";
    return 2;
}
