#pragma once
// Opens URLs in the desktop's handler. The real one starts `xdg-open URL` with an argument vector
// (never a shell, so nothing in the URL is interpreted); the recording one is for tests.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // completion(true) once the handler was started.
    virtual void open(const std::string& url, std::function<void(bool)> completion = {}) = 0;
    // The app's settings page: there is none on Linux; reports false.
    virtual void openSettings(std::function<void(bool)> completion = {}) {
        if (completion) completion(false);
    }
    static std::shared_ptr<UrlOpener> shared();
    static void setShared(std::shared_ptr<UrlOpener> o);
};

class XdgUrlOpener : public UrlOpener {
public:
    explicit XdgUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    void open(const std::string& url, std::function<void(bool)> completion = {}) override;
    // Whether a URL may be handed over: an absolute URL with a scheme, no control characters, and
    // not starting with '-' (which the program would read as an option).
    static bool acceptable(const std::string& url);

private:
    std::string program_;
};

class RecordingUrlOpener : public UrlOpener {
public:
    void open(const std::string& url, std::function<void(bool)> completion = {}) override {
        opened.push_back(url);
        if (completion) completion(result);
    }
    void openSettings(std::function<void(bool)> completion = {}) override {
        ++settingsRequests;
        if (completion) completion(result);
    }
    std::vector<std::string> opened;
    int settingsRequests = 0;
    bool result = true;
};

} // namespace platform
