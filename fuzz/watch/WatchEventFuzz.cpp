// Any text as a watch event dictionary: decoding never fails on a JSON object, and a move or scroll
// it accepts carries finite values and a dt inside [1/120, 1/15].
#include "Quorvellan/input/WatchContract.hpp"

#include <boost/json/parse.hpp>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code ec;
    auto value = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), ec);
    if (ec || !value.is_object()) return 0;
    const auto e = quorvellan::WatchEvent::decode(value.as_object());
    if (!e) return 0;
    using K = quorvellan::WatchEvent::Kind;
    if (e->kind == K::move || e->kind == K::scroll) {
        if (!std::isfinite(e->dx) || !std::isfinite(e->dy)) std::abort();
        if (!(e->dt >= 1.0 / 120 && e->dt <= 1.0 / 15)) std::abort();
    }
    if (e->kind == K::click && e->button != "left" && e->button != "right") std::abort();
    return 0;
}
