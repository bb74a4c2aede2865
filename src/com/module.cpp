#include "com/module.h"

LONG ComModule::Lock() {
    return ++locks_;
}

LONG ComModule::Unlock() {
    return --locks_;
}

LONG ComModule::GetLockCount() const {
    return locks_.load();
}

HRESULT ComModule::DllCanUnloadNow() const {
    return locks_.load() == 0 ? S_OK : S_FALSE;
}

ComModule& GetComModule() {
    // Trivially destructible, so objects released during static destruction still unlock it.
    static ComModule module;
    return module;
}
