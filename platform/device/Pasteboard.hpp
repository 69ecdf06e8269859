#pragma once
// The general pasteboard: one plain-text item. The SDL clipboard backs it in the window host
// (platform/host/SdlPasteboard); the memory one serves tests and headless runs. Main thread.
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // localOnly: the item must not travel to other devices (kept; nothing here syncs devices).
    virtual void setString(const std::string& text, bool localOnly = false) = 0;
    virtual std::optional<std::string> string() const = 0;

    static std::shared_ptr<Pasteboard> general();
    static void setGeneral(std::shared_ptr<Pasteboard> p);
};

class MemoryPasteboard : public Pasteboard {
public:
    void setString(const std::string& text, bool localOnly = false) override {
        text_ = text, localOnly_ = localOnly, ++writes_;
    }
    std::optional<std::string> string() const override { return text_; }
    bool lastWriteLocalOnly() const { return localOnly_; }
    int writes() const { return writes_; }

private:
    std::optional<std::string> text_;
    bool localOnly_ = false;
    int writes_ = 0;
};

} // namespace platform
