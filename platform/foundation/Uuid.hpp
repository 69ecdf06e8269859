#pragma once
// Random (version 4) UUIDs from the kernel's random source, written in the upper-case canonical
// form "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Uuid {
  public:
    // Empty only when the kernel refuses random bytes; callers must not invent an id then.
    static std::optional<Uuid> random();

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    friend bool operator==(const Uuid&, const Uuid&) = default;

  private:
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace platform
