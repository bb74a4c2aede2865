/*
 * Counts each dialog before handing it to the script, and logs each message box before returning
 * the one fixed answer.
 */
#include "platform/dialog/dialog_scripted_user.h"

void ScriptedDialogUser::Interact(DialogSession& dialog) {
    ++dialogsShown_;
    if (script_) {
        script_(dialog);
    }
}

int32_t ScriptedDialogUser::OnMessageBox(const std::string& text, const std::string& caption,
                                         UINT type) {
    messageBoxes_.push_back(MessageBoxShown{text, caption, type});
    return answer_;
}
