#pragma once
// Where tests leave pictures for a person to look at: the build folder when run by ctest
// (QV_BUILD_DIR), else the system's temporary folder, never the working directory.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qvtest {

inline std::string artifactPath(const std::string& name, const std::string& subdirectory = "") {
    const char* dir = std::getenv("QV_BUILD_DIR");
    std::filesystem::path p = dir ? std::filesystem::path(dir)
                                  : std::filesystem::temp_directory_path() / "quorvellan-test-artifacts";
    if (!subdirectory.empty()) p /= subdirectory;
    std::error_code ignored;
    std::filesystem::create_directories(p, ignored);
    return (p / name).string();
}

} // namespace qvtest
