// A user that acts on dialogs from a script and answers message boxes with a fixed button,
// recording what it saw. The tests use it, and the stand-in host builds one from its options.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/dialog_user.h"

class ScriptedDialogUser final : public DialogUser {
public:
    using Script = std::function<void(DialogSession&)>;

    struct MessageBoxShown {
        std::string text;
        std::string caption;
        UINT type;
    };

    explicit ScriptedDialogUser(Script script, int32_t messageBoxAnswer = IDOK)
        : script_(std::move(script)), answer_(messageBoxAnswer) {}
    virtual ~ScriptedDialogUser() = default;

    void Interact(DialogSession& dialog) override;
    int32_t OnMessageBox(const std::string& text, const std::string& caption, UINT type) override;

    int32_t DialogsShown() const { return dialogsShown_; }
    const std::vector<MessageBoxShown>& MessageBoxes() const { return messageBoxes_; }

private:
    Script script_;
    int32_t answer_;
    int32_t dialogsShown_ = 0;
    std::vector<MessageBoxShown> messageBoxes_;
};
