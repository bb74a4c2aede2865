// The user's side of a shown dialog: what clicking, typing and dragging do to the controls,
// and the notifications they send to the dialog.
#include <algorithm>

#include "platform/dialog/dialog_window.h"

namespace dialog_detail {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Plays the user's input against one dialog window. Each action finds its control through Usable,
// changes the control's state first and only then notifies, so a dialog procedure that reads the
// control back sees the new value. The getters skip Usable, so they still answer for disabled or
// hidden controls and after the dialog has ended.
class Session final : public DialogSession {
public:
    explicit Session(HWND__* dialog) : dialog_(dialog) {}
    virtual ~Session() = default;

    bool Click(int32_t id) override {
        HWND__* c = Usable(id, WindowKind::Button);
        if (c == nullptr) {
            return false;
        }
        switch (c->ButtonType()) {
            case BS_GROUPBOX:
                return false;
            case BS_AUTORADIOBUTTON:
                CheckInGroup(c);
                break;
            case BS_AUTOCHECKBOX:
                c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
                break;
            // Push buttons and the check and radio kinds without AUTO keep their check state here;
            // changing it is left to the dialog procedure.
            default:
                break;
        }
        NotifyCommand(c, BN_CLICKED);
        return true;
    }

    // Also answers false when a character was refused, though the others have gone in: typing 1a2
    // into a numbers-only edit leaves 12, sends two EN_CHANGE and returns false.
    bool Type(int32_t id, const std::string& text) override {
        HWND__* c = Usable(id, WindowKind::Edit);
        if (c == nullptr) {
            c = Usable(id, WindowKind::ComboBox);
        }
        if (c == nullptr) {
            return false;
        }
        // Style bits are reused between control classes (BS_MULTILINE has the same value), so
        // ES_NUMBER counts only on an edit.
        const bool numbersOnly = c->kind == WindowKind::Edit && (c->style & ES_NUMBER) != 0;
        bool accepted = true;
        bool replaced = false;  // the first keystroke replaces the whole (selected) text
        for (const char ch : text) {
            if (numbersOnly && !IsDigit(ch)) {
                accepted = false;
                continue;
            }
            if (replaced) {
                c->text += ch;
            } else {
                c->text.assign(1, ch);
                replaced = true;
            }
            // The dialog procedure may end the dialog in answer to a keystroke; the remaining
            // characters are then dropped.
            if (!Keystroke(c)) {
                return accepted;
            }
        }
        if (!replaced && !c->text.empty()) {  // an empty text: everything deleted
            c->text.clear();
            Keystroke(c);
        }
        return accepted;
    }

    bool Choose(int32_t id, const std::string& item) override {
        HWND__* c = Usable(id, WindowKind::ComboBox);
        if (c == nullptr) {
            return false;
        }
        // The match is exact and minds case, unlike the CB_FINDSTRING messages; of equal entries
        // the first is taken.
        const auto found = std::find(c->items.begin(), c->items.end(), item);
        if (found == c->items.end()) {
            return false;
        }
        c->curSel = static_cast<int32_t>(found - c->items.begin());
        c->text = item;
        c->selStart = 0;
        c->selEnd = static_cast<int32_t>(item.size());
        NotifyCommand(c, CBN_SELCHANGE);
        return true;
    }

    bool DragSlider(int32_t id, int32_t position) override {
        HWND__* c = Usable(id, WindowKind::Trackbar);
        if (c == nullptr) {
            return false;
        }
        // std::clamp needs rangeMin at or below rangeMax, which TrackbarMessage restores after
        // each range change. On a range of 0 to 100, a drag to 150 lands on 100.
        c->position = std::clamp(position, c->rangeMin, c->rangeMax);
        Scroll(c, TB_THUMBTRACK);
        return true;
    }

    bool ReleaseSlider(int32_t id) override {
        HWND__* c = Usable(id, WindowKind::Trackbar);
        if (c == nullptr) {
            return false;
        }
        // A release does not move the thumb itself; it reports the position the thumb already has,
        // then the end of tracking, then the lost capture.
        Scroll(c, TB_THUMBPOSITION);
        Scroll(c, TB_ENDTRACK);
        // The header lives on this stack frame, which is enough because the dispatch is
        // synchronous; the procedure must not keep the pointer. Going through uint32_t makes an id
        // of -1 arrive as 0xFFFFFFFF instead of being sign-extended to 64 bits.
        NMHDR header{c, static_cast<UINT_PTR>(static_cast<uint32_t>(c->id)), NM_RELEASEDCAPTURE};
        DispatchToDialog(dialog_, WM_NOTIFY, static_cast<WPARAM>(static_cast<uint32_t>(c->id)),
                         reinterpret_cast<LPARAM>(&header));
        return true;
    }

    std::string Caption() const override { return dialog_->text; }

    std::vector<int32_t> ControlIds() const override {
        std::vector<int32_t> ids;
        for (const auto& c : dialog_->controls) {
            ids.push_back(c->id);
        }
        return ids;
    }

    std::string ClassName(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr ? c->className : std::string();
    }

    std::string Text(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr ? c->text : std::string();
    }

    bool IsEnabled(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr && c->enabled;
    }

    bool IsChecked(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr && c->kind == WindowKind::Button && c->check == BST_CHECKED;
    }

    // Zero can mean a thumb at 0, a missing control or one that is no trackbar.
    int32_t SliderPosition(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr && c->kind == WindowKind::Trackbar ? c->position : 0;
    }

    std::vector<std::string> Items(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr ? c->items : std::vector<std::string>();
    }

    std::pair<int32_t, int32_t> EditSelection(int32_t id) const override {
        const HWND__* c = FindControl(dialog_, id);
        return c != nullptr ? std::pair(c->selStart, c->selEnd) : std::pair(0, 0);
    }

    bool Ended() const override { return dialog_->ended; }

    std::vector<DialogMessageRecord> Messages() const override { return dialog_->log; }

    void ClearMessages() override { dialog_->log.clear(); }

private:
    // A control the user can reach: the dialog is still open, the control visible and enabled.
    HWND__* Usable(int32_t id, WindowKind kind) const {
        // A disabled dialog blocks input to all its controls, whatever their own state.
        if (dialog_->ended || !dialog_->enabled) {
            return nullptr;
        }
        HWND__* c = FindControl(dialog_, id);
        if (c == nullptr || c->kind != kind || !c->enabled || (c->style & WS_VISIBLE) == 0) {
            return nullptr;
        }
        return c;
    }

    // An auto radio button clears the other auto radio buttons of its group: the controls
    // from the nearest group start at or before it up to the next group start.
    void CheckInGroup(HWND__* c) {
        const auto& controls = dialog_->controls;
        const auto at = static_cast<size_t>(
            std::find_if(controls.begin(), controls.end(),
                         [c](const std::unique_ptr<HWND__>& p) { return p.get() == c; }) -
            controls.begin());
        size_t first = at;
        // The scan starts at the button itself, so one that carries WS_GROUP begins its own group.
        // With WS_GROUP on controls 1 and 4, a click on 2 gives first = 1 and last = 4, and the
        // loop below covers 1 to 3. With no group start before it, the group begins at control 0.
        while (first > 0 && (controls[first]->style & WS_GROUP) == 0) {
            --first;
        }
        size_t last = at + 1;
        while (last < controls.size() && (controls[last]->style & WS_GROUP) == 0) {
            ++last;
        }
        for (size_t i = first; i < last; ++i) {
            HWND__* other = controls[i].get();
            if (other->kind == WindowKind::Button && other->ButtonType() == BS_AUTORADIOBUTTON) {
                other->check = other == c ? BST_CHECKED : BST_UNCHECKED;
            }
        }
    }

    // After a keystroke the caret is at the end; answers false once the dialog has ended.
    bool Keystroke(HWND__* c) {
        c->selStart = c->selEnd = static_cast<int32_t>(c->text.size());
        if (c->kind == WindowKind::Edit) {
            NotifyCommand(c, EN_CHANGE);
        } else {
            // A combo box reports each keystroke twice, in the order Windows uses: the update
            // first, then the change.
            NotifyCommand(c, CBN_EDITUPDATE);
            NotifyCommand(c, CBN_EDITCHANGE);
        }
        return !dialog_->ended;
    }

    void Scroll(HWND__* c, UINT code) {
        // The end of tracking carries no position. Otherwise MAKEWPARAM keeps 16 bits of it, so -1
        // arrives as 0xFFFF; TBM_GETPOS gives the full value.
        const auto position = code == TB_ENDTRACK ? 0u : static_cast<uint32_t>(c->position);
        DispatchToDialog(dialog_, WM_HSCROLL, MAKEWPARAM(code, position),
                         reinterpret_cast<LPARAM>(c));
    }

    // Not owned; it has to outlive the session, which RunUser keeps for a single Interact call.
    HWND__* dialog_;
};

}  // namespace

void RunUser(DialogUser& user, HWND__* dialog) {
    Session session(dialog);
    user.Interact(session);
}

}  // namespace dialog_detail
