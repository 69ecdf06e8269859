#pragma once
// The application's own files and facts: the resource folder that ships with the executable, and
// the values of the info file in it ("Info.json", one JSON object of texts such as
// "CFBundleShortVersionString"). The folder is found relative to the executable:
//   <exe dir>/resources           (the build tree, where CMake copies it next to the program)
//   <exe dir>/../share/<name>     (an installed program under a prefix)
// QV_RESOURCE_DIR names another folder; tests point it at a folder of their own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace platform {

class AppInfo {
public:
    static constexpr std::string_view kInfoFileName = "Info.json";
    // The info file is small; anything larger is refused as not ours.
    static constexpr std::size_t kMaxInfoFileBytes = 64 * 1024;
    static constexpr std::string_view kResourceDirectoryVariable = "QV_RESOURCE_DIR";

    // The process's info, from $QV_RESOURCE_DIR or found from the executable's folder on first use.
    static AppInfo& main();
    // Replaces the process's info (tests, or a program started with an explicit folder); nullptr
    // goes back to finding it on next use.
    static void setMain(std::shared_ptr<AppInfo> info);

    // Info over `resourceDirectory` (empty: no resources), its info file read now. An info file that
    // is missing leaves the values empty; one that is not a JSON object does too, with one log line.
    static std::shared_ptr<AppInfo> atDirectory(std::filesystem::path resourceDirectory);
    // Info over a folder with this info text (what atDirectory does once the file is read).
    static std::shared_ptr<AppInfo> fromInfoText(std::filesystem::path resourceDirectory, std::string_view text);

    // The folder holding the running executable (from /proc/self/exe); empty when unknown.
    static std::filesystem::path executableDirectory();
    // The first of the candidate folders above that exists; empty when none does.
    static std::filesystem::path findResourceDirectory(const std::filesystem::path& executableDirectory,
                                                       std::string_view installName = "quorvellan");

    const std::filesystem::path& resourceDirectory() const { return resourceDirectory_; }
    // `name` inside the resource folder; empty when there is no folder or the name would leave it
    // (absolute, or with a ".." part).
    std::filesystem::path resourcePath(std::string_view name) const;

    // A text value of the info file; absent, or of another JSON kind, is nothing.
    std::optional<std::string> string(std::string_view key) const;
    // "CFBundleShortVersionString" and "CFBundleVersion".
    std::optional<std::string> shortVersion() const { return string("CFBundleShortVersionString"); }
    std::optional<std::string> buildVersion() const { return string("CFBundleVersion"); }

private:
    explicit AppInfo(std::filesystem::path dir) : resourceDirectory_(std::move(dir)) {}
    void loadInfo();
    void takeInfoText(std::string_view text);

    std::filesystem::path resourceDirectory_;
    boost::json::object values_;
};

} // namespace platform
