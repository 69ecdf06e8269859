#pragma once
// Starts a real program as a user starts it, with a clean environment of its own: a home folder with
// the config and data folders below it, no display unless given, and a session bus address that
// answers nothing, so the secret file is used. Its output and errors go to files in the home folder.
#include "tests/platform/foundation/TempDir.hpp"
#include "tests/support/SanitizerEnvironment.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

struct ProgramResult {
    int status = -1; // exit code, or -signal
    std::string out, err;
    // From the stop request (stopWhen) to the program's exit; none when no stop was sent.
    std::optional<std::chrono::milliseconds> stopToExit;
};

struct ProgramRun {
    std::string program;
    std::vector<std::string> args;
    std::filesystem::path home;
    std::vector<std::string> extraEnv = {};
    // A program that starts ours (xvfb-run).
    std::vector<std::string> prefix = {};
    // Once it holds, the program is asked to stop with SIGTERM, as a user's kill does.
    std::function<bool()> stopWhen = {};
    // Past this the program is killed and the result says so.
    std::chrono::seconds limit = std::chrono::seconds(60);
};

inline ProgramResult runProgram(const ProgramRun& run) {
    std::vector<std::string> env = {
        "HOME=" + run.home.string(),
        "XDG_CONFIG_HOME=" + (run.home / "config").string(),
        "XDG_DATA_HOME=" + (run.home / "data").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run.home / "no-bus").string(),
        "PATH=/usr/bin:/bin",
        "LANG=C.UTF-8",
    };
    // A sanitizer build's runtime settings (its suppressions above all) belong to the test run, not
    // to the program's own environment: they pass through.
    passSanitizerSettings(env);
    env.insert(env.end(), run.extraEnv.begin(), run.extraEnv.end());
    std::vector<std::string> argv = run.prefix;
    argv.push_back(run.program);
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    auto cstrs = [](std::vector<std::string>& v) {
        std::vector<char*> p;
        for (auto& s : v) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    auto a = cstrs(argv), e = cstrs(env);
    const auto outFile = (run.home / "stdout.txt").string(), errFile = (run.home / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ProgramResult r;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        r.err = "spawn failed";
        return r;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + run.limit;
    std::optional<std::chrono::steady_clock::time_point> stopSent;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (run.stopWhen && !stopSent && run.stopWhen()) {
            ::kill(pid, SIGTERM);
            stopSent = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.err = "timed out; ";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // waiting on a child process
    }
    if (stopSent && r.err.empty())
        r.stopToExit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *stopSent);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.out = testsupport::readText(outFile);
    r.err += testsupport::readText(errFile);
    return r;
}

} // namespace qvtest
