/*
 * Turns the command line into a set of dialog choices, has the filter's settings dialog run with
 * them, and prints the configuration text that comes back. Parsing finishes before the filter is
 * touched, so a usage error ends the command without a dialog. Results go to standard output and
 * messages to standard error, which lets a script capture the text alone. The returned status
 * tells success, cancelling and errors apart.
 */
#include "host/export_settings_command.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "export_settings_user.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/win32.h"

namespace {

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

// Matches the whole name, case included; an unknown name gives an empty optional, which the caller
// reports as a bad value.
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
        // Help ends the parsing at once, so options after it aren't checked, but a mistake before
        // it is still reported as an error.
        if (option == "--help" || option == "-h") {
            help = true;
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
        // Unknown options are refused before a value is looked for, so a mistyped last option is
        // called unknown, not short of a value.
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
        // Advancing i here consumes the value, so the loop doesn't read it as an option, even if
        // it starts with a dash.
        const std::string value = argv[++i];
        std::optional<int32_t> id;
        // The resolution is passed on as typed, without a check here, and skips the id test below,
        // which would refuse it.
        if (option == "--resolution") {
            c.resolution = value;
            continue;
        }
        if (option == "--compression") {
            // The same result goes into the choice and into id, so the one test after the chain
            // catches a bad name for every option that picks a button.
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
            if (value.empty() || value.size() > 2 ||
                value.find_first_not_of("0123456789") != std::string::npos) {
                std::cerr << "rastergate export-settings: --quality takes a number 1 to 10\n";
                return false;
            }
            // The test above leaves one or two digits, so stoi can neither throw nor overflow;
            // "07" gives 7.
            id = c.quality = std::stoi(value);
        }
        if (!id) {
            std::cerr << "rastergate export-settings: bad value '" << value << "' for " << option
                      << "\n";
            return false;
        }
    }
    return true;
}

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
    // Tested after parsing, so help and usage errors work without a filter.
    if (filter == nullptr) {
        return 2;
    }

    BSTR text = nullptr;
    const HRESULT hr = AskExportSettings(choices, filter, &text);
    // Compared with S_OK exactly, because S_FALSE is also a success code and here means cancelled.
    // The string belongs to this function, which frees it after converting it by its stored
    // length.
    if (hr == S_OK) {
        std::cout << Utf16ToUtf8(std::u16string(text, SysStringLen(text))) << "\n";
        SysFreeString(text);
        return 0;
    }
    if (hr == S_FALSE) {
        std::cerr << "rastergate export-settings: cancelled\n";
        return 1;
    }
    // The text takes 11 bytes with its terminator. The cast gives %X the unsigned value it
    // expects, so a failure prints like 0x80004005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(hr));
    std::cerr << "rastergate export-settings: the filter failed (" << code << ")\n";
    return 2;
}
