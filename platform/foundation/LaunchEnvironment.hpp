#pragma once
// What the process was started with: its arguments (without the program name) and its
// environment. Built from main's argc/argv/envp in the program, from plain lists in tests, so code
// that reads launch switches never touches the real process state.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LaunchEnvironment {
public:
    LaunchEnvironment() = default;
    // `argv[0]` is the program; the arguments are what follows. `envp` may be null (empty environment);
    // an entry without '=' is skipped.
    static LaunchEnvironment fromMain(int argc, const char* const* argv, const char* const* envp);
    // Lists for tests: "NAME=value" entries as envp holds them.
    LaunchEnvironment(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                      std::string programPath = {});

    const std::vector<std::string>& arguments() const { return arguments_; }
    // The program as started (argv[0]); empty when unknown.
    const std::string& programPath() const { return programPath_; }
    // An argument equal to `name`.
    bool hasArgument(std::string_view name) const;
    // The rest of the first argument that starts with `prefix` ("--preview-page=" gives "music" for
    // "--preview-page=music"); nothing when no argument starts with it.
    std::optional<std::string> argumentValue(std::string_view prefix) const;
    // A variable's value (set but empty is an empty string, not nothing).
    std::optional<std::string> environment(std::string_view name) const;
    const std::map<std::string, std::string, std::less<>>& environmentVariables() const { return environment_; }

private:
    void addEnvironmentEntry(std::string_view entry);

    std::string programPath_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::string, std::less<>> environment_;
};

} // namespace platform
