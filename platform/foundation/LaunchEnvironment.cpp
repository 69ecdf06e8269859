/*
 * Copies main's argc/argv/envp, or plain lists in tests, into owned strings. Environment entries
 * from both sources pass through addEnvironmentEntry into a name-to-value map, which the lookups
 * then answer from.
 */
#include "platform/foundation/LaunchEnvironment.hpp"

namespace platform {

LaunchEnvironment LaunchEnvironment::fromMain(int argc, const char* const* argv, const char* const* envp) {
    LaunchEnvironment env;
    // argv[0] is kept only when argc is positive and it is non-null; otherwise programPath stays
    // empty.
    if (argv && argc > 0 && argv[0]) env.programPath_ = argv[0];
    for (int i = 1; argv && i < argc; ++i)
        if (argv[i]) env.arguments_.emplace_back(argv[i]);
    // Walks envp up to its null terminator; a null envp leaves the environment empty.
    for (const char* const* e = envp; e && *e; ++e) env.addEnvironmentEntry(*e);
    return env;
}

LaunchEnvironment::LaunchEnvironment(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                                     std::string programPath)
    : programPath_(std::move(programPath)), arguments_(std::move(arguments)) {
    for (const auto& e : environment) addEnvironmentEntry(e);
}

void LaunchEnvironment::addEnvironmentEntry(std::string_view entry) {
    auto eq = entry.find('=');
    // "=x" has an empty name and is dropped, while "A=" keeps A with an empty value.
    if (eq == std::string_view::npos || eq == 0) return;
    // The first definition wins, as getenv finds it.
    environment_.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
}

bool LaunchEnvironment::hasArgument(std::string_view name) const {
    for (const auto& a : arguments_)
        if (a == name) return true;
    return false;
}

std::optional<std::string> LaunchEnvironment::argumentValue(std::string_view prefix) const {
    // Arguments are scanned in order, so the first match wins; an empty prefix returns the first
    // argument whole.
    for (const auto& a : arguments_)
        if (std::string_view(a).starts_with(prefix)) return a.substr(prefix.size());
    return std::nullopt;
}

std::optional<std::string> LaunchEnvironment::environment(std::string_view name) const {
    auto it = environment_.find(name);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
}

} // namespace platform
