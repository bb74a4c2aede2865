// Who plays the user of the dialogs. Linux has no window system here: a modal dialog runs only
// when a user is installed (a script in the tests, the terminal in the stand-in host), and the
// user acts on the dialog through the actions below, each dispatched synchronously.
//
// Both classes are interfaces of virtual operations only, so a user made in another module
// (the host program) acts on this module's dialogs through this module's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/dialog_types.h"

// A message the program sent to one of the dialog's controls.
struct DialogMessageRecord {
    int32_t controlId;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The dialog being shown, as the user sees and handles it. Every action answers false, and
// does nothing, when the control is missing, disabled, of the wrong kind, or the dialog ended.
class DialogSession {
public:
    // A button: push buttons notify, auto radio buttons check themselves and clear the others
    // of their group, auto check boxes toggle.
    virtual bool Click(int32_t id) = 0;
    // Replaces the text of an edit or of a combo box's edit field, one keystroke at a time,
    // each notifying. A numbers-only edit refuses other characters (the others still go in).
    virtual bool Type(int32_t id, const std::string& text) = 0;
    // Picks an entry of a combo box's list by its text.
    virtual bool Choose(int32_t id, const std::string& item) = 0;
    // Drags a trackbar's thumb to a position (clamped to the range), then lets it go.
    virtual bool DragSlider(int32_t id, int32_t position) = 0;
    virtual bool ReleaseSlider(int32_t id) = 0;

    virtual std::string Caption() const = 0;
    virtual std::vector<int32_t> ControlIds() const = 0;
    virtual std::string ClassName(int32_t id) const = 0;
    virtual std::string Text(int32_t id) const = 0;
    virtual bool IsEnabled(int32_t id) const = 0;
    virtual bool IsChecked(int32_t id) const = 0;
    virtual int32_t SliderPosition(int32_t id) const = 0;
    virtual std::vector<std::string> Items(int32_t id) const = 0;
    // Start and end of the selection in an edit or a combo box's edit field.
    virtual std::pair<int32_t, int32_t> EditSelection(int32_t id) const = 0;

    virtual bool Ended() const = 0;
    virtual std::vector<DialogMessageRecord> Messages() const = 0;
    virtual void ClearMessages() = 0;

protected:
    ~DialogSession() = default;
};

class DialogUser {
public:
    // Acts on a dialog that has been initialised; the session is valid only during the call.
    // A dialog still open when this returns is closed as by its close box (IDCANCEL).
    virtual void Interact(DialogSession& dialog) = 0;
    // Answers a message box with the id of the button pressed.
    virtual int32_t OnMessageBox(const std::string& text, const std::string& caption,
                                 UINT type) = 0;

protected:
    ~DialogUser() = default;
};

// The user of this thread's dialogs; null (the default) means dialogs cannot be shown.
// Returns the previous user.
//
// A program and a module it loads each carry a copy of this layer. A copy without a user of
// its own asks the main program's copy, when the program exports RgDialogUser (see the
// host's build): so the host installs its user once, in its own copy.
RG_MODULE_LOCAL DialogUser* SetDialogUser(DialogUser* user);
RG_MODULE_LOCAL DialogUser* GetDialogUser();
// The user this copy holds for the calling thread.
extern "C" DialogUser* RgDialogUser();

class ScopedDialogUser {
public:
    explicit ScopedDialogUser(DialogUser* user) : previous_(SetDialogUser(user)) {}
    ~ScopedDialogUser() { SetDialogUser(previous_); }
    ScopedDialogUser(const ScopedDialogUser&) = delete;
    ScopedDialogUser& operator=(const ScopedDialogUser&) = delete;

private:
    DialogUser* previous_;
};
