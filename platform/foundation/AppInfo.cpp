/*
 * Finds the resource folder and reads the info file's values. main builds the process-wide
 * instance once, under a mutex, from the environment variable or from the executable's folder.
 * atDirectory and fromInfoText both pass the text through takeInfoText, which parses it with the
 * size limit and keeps the values only when it yields a JSON object. Lookups then read those
 * values, and resourcePath joins names onto the folder.
 */
#include "platform/foundation/AppInfo.hpp"

#include "platform/foundation/AtomicFile.hpp"
#include "platform/foundation/Json.hpp"
#include "platform/foundation/Log.hpp"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex mainMutex;
std::shared_ptr<AppInfo> mainInfo;
} // namespace

AppInfo& AppInfo::main() {
    std::lock_guard lock(mainMutex);
    if (!mainInfo) {
        // An explicit folder (a run from elsewhere, a test) wins, as it does for named images.
        const char* explicitDir = std::getenv(kResourceDirectoryVariable.data());
        // With neither the variable nor a found folder the path is empty, and the info has no
        // values and no resource paths.
        mainInfo = atDirectory(explicitDir && *explicitDir ? std::filesystem::path(explicitDir)
                                                           : findResourceDirectory(executableDirectory()));
    }
    return *mainInfo;
}

void AppInfo::setMain(std::shared_ptr<AppInfo> info) {
    std::lock_guard lock(mainMutex);
    mainInfo = std::move(info);
}

std::shared_ptr<AppInfo> AppInfo::atDirectory(std::filesystem::path resourceDirectory) {
    std::shared_ptr<AppInfo> info(new AppInfo(std::move(resourceDirectory)));
    info->loadInfo();
    return info;
}

std::filesystem::path AppInfo::executableDirectory() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

std::filesystem::path AppInfo::findResourceDirectory(const std::filesystem::path& executableDirectory,
                                                     std::string_view installName) {
    if (executableDirectory.empty()) return {};
    std::error_code ec;
    // For an executable in /opt/q/bin the tries are /opt/q/bin/resources, then
    // /opt/q/share/quorvellan; an error while checking counts as not a directory.
    for (auto candidate : {executableDirectory / "resources",
                           executableDirectory.parent_path() / "share" / std::string(installName)}) {
        if (std::filesystem::is_directory(candidate, ec)) return candidate.lexically_normal();
    }
    return {};
}

std::filesystem::path AppInfo::resourcePath(std::string_view name) const {
    if (resourceDirectory_.empty() || name.empty()) return {};
    std::filesystem::path rel(name);
    if (rel.is_absolute()) return {};
    // Each component is checked, so "a/../b" is refused as well as "../b".
    for (const auto& part : rel)
        if (part == "..") return {};
    return resourceDirectory_ / rel;
}

void AppInfo::loadInfo() {
    if (resourceDirectory_.empty()) return;
    auto file = resourceDirectory_ / std::string(kInfoFileName);
    auto text = files::readAll(file);
    if (!text) {
        // A missing file is normal and silent; any other read error is logged and leaves no
        // values.
        if (text.error() != std::errc::no_such_file_or_directory)
            Log::line("AppInfo: cannot read the info file: " + text.error().message());
        return;
    }
    takeInfoText(*text);
}

std::shared_ptr<AppInfo> AppInfo::fromInfoText(std::filesystem::path resourceDirectory, std::string_view text) {
    std::shared_ptr<AppInfo> info(new AppInfo(std::move(resourceDirectory)));
    info->takeInfoText(text);
    return info;
}

void AppInfo::takeInfoText(std::string_view text) {
    auto object = parseJsonObject(text, kMaxInfoFileBytes);
    if (!object) {
        Log::line("AppInfo: the info file is not usable (" + object.error().describe() + "); no values");
        return;
    }
    values_ = std::move(*object);
}

std::optional<std::string> AppInfo::string(std::string_view key) const {
    auto it = values_.find(key);
    // A number or boolean under the key gives nothing, not its text.
    if (it == values_.end() || !it->value().is_string()) return std::nullopt;
    return std::string(it->value().as_string());
}

} // namespace platform
