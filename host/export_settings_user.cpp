// Linux: the module shows its dialog to the user this program installs in its own copy of
// the dialog layer (platform/dialog/dialog_user.h), which the module finds through RgDialogUser.
#include <iostream>

#include "export_settings_user.h"
#include "host/lib/rastergate_file_stream.h"
#include "platform/dialog/dialog_user.h"

namespace {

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

    void Interact(DialogSession& d) override {
        if (c_.compressionButton) {
            d.Click(*c_.compressionButton);
        }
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
    const Choices& c_;
};

// Asks for the resolution at the terminal until the dialog takes it; end of input cancels.
class TerminalUser final : public DialogUser {
public:
    virtual ~TerminalUser() = default;

    void Interact(DialogSession& d) override {
        std::string list;
        for (const std::string& item : d.Items(kResolution)) {
            list += (list.empty() ? "" : ", ") + item;
        }
        std::cout << d.Caption() << "\nResolutions offered: " << list << "\n";
        while (!d.Ended()) {
            std::cout << "Resolution [" << d.Text(kResolution) << "]: " << std::flush;
            std::string line;
            if (!std::getline(std::cin, line)) {
                std::cout << "\n";
                d.Click(IDCANCEL);
                return;
            }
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

HRESULT AskExportSettings(const Choices& choices, IQPFilter* filter, BSTR* text) {
    OptionsUser optionsUser(choices);
    TerminalUser terminalUser;
    const bool ask = !choices.any && InputIsTerminal();
    DialogUser* user = ask ? static_cast<DialogUser*>(&terminalUser) : &optionsUser;
    ScopedDialogUser installed(user);
    return filter->GetExportOptions(0, text);
}
