#include "platform/c_locale.h"

namespace {

// Freed by its destructor, which runs when the module is unloaded (or the program ends).
class LocaleHolder {
public:
    LocaleHolder() {
        handle_ = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (handle_ == static_cast<locale_t>(nullptr)) {
            // The "C" locale always exists.
            handle_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        }
    }
    ~LocaleHolder() {
        if (handle_ != static_cast<locale_t>(nullptr)) {
            freelocale(handle_);
        }
    }
    LocaleHolder(const LocaleHolder&) = delete;
    LocaleHolder& operator=(const LocaleHolder&) = delete;

    locale_t Handle() const { return handle_; }

private:
    locale_t handle_;
};

}  // namespace

CLocaleHandle CLocale() {
    static const LocaleHolder holder;
    return holder.Handle();
}
