// Capture modes per lens and the settings report sent to the desktop as "camera.status"'s "capture".
#include "Quorvellan/camera/CameraEngine.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace quorvellan {

// Builds the JSON form of one mode; "lensId" and "lensLabel" are added only when set, so a mode
// without them carries just position, width, height and frameRates.
boost::json::object CameraCaptureMode::payload() const {
    boost::json::object o;
    o["position"] = position;
    o["width"] = width;
    o["height"] = height;
    boost::json::array rates;
    for (int r : frameRates) rates.push_back(r);
    o["frameRates"] = std::move(rates);
    if (lensId) o["lensId"] = *lensId;
    if (lensLabel) o["lensLabel"] = *lensLabel;
    return o;
}

std::vector<CameraCaptureMode> CameraEngine::captureModes() const { return captureModes(lensDevices()); }

std::vector<CameraCaptureMode> CameraEngine::captureModes(const std::vector<platform::CameraDevicePtr>& lenses) const {
    std::vector<CameraCaptureMode> out;
    for (auto& lens : lenses) {
        // Sizes in first-seen order, each with the union of its formats' rates.
        std::vector<std::pair<std::pair<int, int>, std::set<int>>> sizes;
        for (auto& f : lens->formats()) {
            // Skips sizes outside 2 to 4096 or with an odd side, the same limits dimensions()
            // uses, so any size listed here can be requested back as "WxH": 1921x1080 is dropped,
            // 1920x1080 kept.
            if (f.width < 2 || f.width > 4096 || f.height < 2 || f.height > 4096 || f.width % 2 || f.height % 2)
                continue;
            auto it = std::find_if(sizes.begin(), sizes.end(),
                                   [&](auto& s) { return s.first == std::pair{f.width, f.height}; });
            if (it == sizes.end()) {
                sizes.push_back({{f.width, f.height}, {}});
                it = sizes.end() - 1;
            }
            // A candidate rate is kept when any of the format's ranges holds it; a range of 1 to
            // 30 yields 15, 20, 24, 25 and 30. The set merges formats of one size and keeps the
            // rates ascending.
            for (int r : kFrameRateCandidates)
                for (auto& range : f.frameRateRanges)
                    if (range.minFrameRate <= double(r) && double(r) <= range.maxFrameRate) it->second.insert(r);
        }
        std::vector<CameraCaptureMode> modes;
        for (auto& [size, rates] : sizes) {
            // A size whose formats cover none of the candidate rates is not offered at all.
            if (rates.empty()) continue;
            CameraCaptureMode m;
            m.position = lens->position() == platform::CameraPosition::front ? "front" : "back";
            m.width = size.first;
            m.height = size.second;
            m.frameRates.assign(rates.begin(), rates.end());
            m.lensId = lens->uniqueID();
            m.lensLabel = lensLabel(*lens);
            modes.push_back(std::move(m));
        }
        // Largest pixel area first, so setupSession's tie on distance goes to the larger mode;
        // stable_sort keeps first-seen order among equal areas such as 1280x720 and 720x1280.
        std::stable_sort(modes.begin(), modes.end(), [](auto& a, auto& b) {
            return (long long)a.width * a.height > (long long)b.width * b.height;
        });
        // Each lens's modes stay together, lenses in the order given (lensDevices: back default,
        // other back lenses, then front).
        out.insert(out.end(), modes.begin(), modes.end());
    }
    return out;
}

boost::json::object CameraEngine::captureSettings() const {
    const auto c = config();
    // Reads the configuration once so that resolution, position, fps and policy in the report all
    // come from the same published snapshot.
    auto [w, h] = dimensions(c.currentResolution);
    // The desktop sizes its picture from this: report the streamed (oriented) size.
    const auto o = orientation_.load();
    if (o == VideoOrientation::portrait || o == VideoOrientation::portraitUpsideDown) std::swap(w, h);
    boost::json::object report;
    report["position"] = c.currentPosition == platform::CameraPosition::front ? "front" : "back";
    report["width"] = w;
    report["height"] = h;
    report["fps"] = c.targetFps;
    report["stabilizationPolicy"] = c.stabilizationPolicy;
    report["rotation"] = 0;
    boost::json::array modes;
    // The mode list is rebuilt from the lenses present now, so a lens unplugged since the last
    // report drops out.
    for (auto& m : captureModes()) modes.push_back(m.payload());
    report["modes"] = std::move(modes);
    if (auto id = lensId()) report["lensId"] = *id;
    return report;
}

} // namespace quorvellan
