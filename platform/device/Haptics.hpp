#pragma once
// Haptic feedback: impacts of a style and the selection tick. Linux machines have no haptic
// engine, so the production back end does nothing; the recording one is for tests. Main thread.
#include <memory>
#include <vector>

namespace platform {

enum class ImpactStyle { light, medium, heavy };

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void prepare(ImpactStyle) {}
    virtual void impactOccurred(ImpactStyle) {}
    virtual void selectionChanged() {}

    // The process's haptics (a silent one until set).
    static std::shared_ptr<Haptics> shared();
    static void setShared(std::shared_ptr<Haptics> h);
};

// Keeps every call in order, with the main loop's media time.
class RecordingHaptics : public Haptics {
public:
    enum class Kind { prepare, impact, selection };
    struct Call {
        Kind kind;
        ImpactStyle style;
        double time;
        friend bool operator==(const Call&, const Call&) = default;
    };
    void prepare(ImpactStyle s) override;
    void impactOccurred(ImpactStyle s) override;
    void selectionChanged() override;
    const std::vector<Call>& calls() const { return calls_; }
    std::size_t count(Kind k) const;
    void clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
};

// An impact generator of one style, kept prepared, as the views hold one.
class ImpactFeedbackGenerator {
public:
    explicit ImpactFeedbackGenerator(ImpactStyle style, std::shared_ptr<Haptics> haptics = Haptics::shared())
        : style_(style), haptics_(std::move(haptics)) {}
    ImpactStyle style() const { return style_; }
    void prepare() { haptics_->prepare(style_); }
    void impactOccurred() { haptics_->impactOccurred(style_); }

private:
    ImpactStyle style_;
    std::shared_ptr<Haptics> haptics_;
};

} // namespace platform
