// A new, empty folder of the test's own under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace rgtest {

class TempFolder {
public:
    // The folder's name starts with `prefix`; Path() is empty when none could be made.
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace rgtest
