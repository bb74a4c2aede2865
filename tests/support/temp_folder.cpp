/*
 * Creates a randomly named folder and deletes it again with the object, reporting file system
 * errors through an empty path instead of exceptions.
 */
#include "support/temp_folder.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace rgtest {

TempFolder::TempFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
        return;
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory answers false for a name that exists: another one is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Creating is itself the test for a free name; after 100 failed tries m_path stays empty.
        const fs::path candidate = base / (prefix + "_" + std::to_string(random() % 1000000007));
        if (fs::create_directory(candidate, error)) {
            m_path = candidate.string();
            return;
        }
    }
}

TempFolder::~TempFolder() {
    // Without a folder there is nothing to remove.
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

}  // namespace rgtest
