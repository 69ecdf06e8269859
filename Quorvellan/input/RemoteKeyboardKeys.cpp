/*
 * Builds the keyboard tables per desktop platform and size, and derives layout and typography from
 * them. Helpers turn space-separated character rows and named keys into KeySpecs, which fullTable
 * and compactTable assemble into rows. remoteKeyboardKeyRows picks a table after normalising the
 * platform name through DesktopPlatform. keyboardMetrics derives one key unit from the widest row
 * and the row count, and keyboardKeyFrames walks each row left to right with it, stacking the down
 * arrow under the up arrow. keyTypography and displayedTitle work from a spec alone.
 */
#include "Quorvellan/input/RemoteKeyboardKeys.hpp"

#include "Quorvellan/input/DesktopPlatform.hpp"
#include "Quorvellan/input/KeyNames.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {
using platform::Rect;
using Role = KeySpec::LayoutRole;

namespace {

// base[i] and shifted[i] are the two characters of one key, so both lists must have the same
// count. Every table here does: 13, 13, 11 and 10 keys.
struct CharRow {
    std::vector<std::string> base, shifted;
};
// Each space closes a field, so two spaces in a row yield an empty field and an empty input yields
// {""}. The result always has at least one element.
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}
// Built once on first use and returned by reference.
const CharRow& numberRow() {
    static const CharRow r{split("` 1 2 3 4 5 6 7 8 9 0 - ="), split("~ ! @ # $ % ^ & * ( ) _ +")};
    return r;
}
const CharRow& topRow() {
    static const CharRow r{split("q w e r t y u i o p [ ] \\"), split("Q W E R T Y U I O P { } |")};
    return r;
}
const CharRow& homeRow() {
    static const CharRow r{split("a s d f g h j k l ; '"), split("A S D F G H J K L : \"")};
    return r;
}
const CharRow& bottomRow() {
    static const CharRow r{split("z x c v b n m , . /"), split("Z X C V B N M < > ?")};
    return r;
}

KeySpec named(std::string title, std::string_view name, double weight, Role role = Role::standard, bool edge = false) {
    KeySpec k;
    // The title is copied into accessibilityTitle before it is moved into title; swapping these
    // two lines would leave the accessibility title empty.
    k.accessibilityTitle = title;
    k.title = std::move(title);
    k.weight = weight;
    k.action = KeyAction::key(std::string(name));
    k.layoutRole = role;
    k.edgeAligned = edge;
    return k;
}
KeySpec modifierKey(std::string title, std::string_view name, double weight, bool edge) {
    KeySpec k = named(std::move(title), name, weight, Role::standard, edge);
    k.action = KeyAction::modifier(std::string(name));
    return k;
}
KeySpec capsKey(std::string title, double weight, bool edge) {
    // Built as a named key with an empty name, and only then given the caps action.
    KeySpec k = named(std::move(title), "", weight, Role::standard, edge);
    k.action = KeyAction::caps();
    return k;
}
// Compact keys show the base character; displayedTitle switches to alternateTitle under shift or
// caps lock.
KeySpec compactChar(const std::string& b, const std::string& s, double weight) {
    KeySpec k;
    k.title = b;
    k.accessibilityTitle = b;
    k.alternateTitle = s;
    k.weight = weight;
    k.action = KeyAction::character(b, s);
    return k;
}
KeySpec fullChar(const std::string& b, const std::string& s) {
    KeySpec k;
    // A letter shows only its capital. Other keys show the shifted character above the base on two
    // lines, so "1" with "!" reads "!\n1". The title never changes with shift.
    if (isAsciiLetter(b)) {
        k.title = std::string(1, char(std::toupper(static_cast<unsigned char>(b[0]))));
    } else {
        k.title = s + "\n" + b;
    }
    k.accessibilityTitle = k.title;
    k.alternateTitle = s;
    k.weight = 1;
    k.action = KeyAction::character(b, s);
    return k;
}
void appendChars(std::vector<KeySpec>& row, const CharRow& chars, bool full, double weight = 1) {
    for (std::size_t i = 0; i < chars.base.size(); ++i)
        row.push_back(full ? fullChar(chars.base[i], chars.shifted[i]) : compactChar(chars.base[i], chars.shifted[i], weight));
}
void appendArrows(std::vector<KeySpec>& row) {
    row.push_back(named("←", keys::left, 1));
    // Up and down share one column: rowWeight leaves out arrowBottom, and keyboardKeyFrames places
    // it under the arrowTop key.
    row.push_back(named("↑", keys::up, 1, Role::arrowTop));
    row.push_back(named("↓", keys::down, 1, Role::arrowBottom));
    row.push_back(named("→", keys::right, 1));
}

struct MacFunction {
    std::string_view systemKey;
    FunctionIcon icon;
    const char* accessibility;
};
// Indexed by n-1 for F1 to F12, so the order here is the order across the function row.
const MacFunction kMacFunctions[12] = {
    {keys::brightnessDown, FunctionIcon::brightnessDown, "Display brightness down"},
    {keys::brightnessUp, FunctionIcon::brightnessUp, "Display brightness up"},
    {keys::missionControl, FunctionIcon::missionControl, "Mission Control"},
    {keys::spotlight, FunctionIcon::spotlight, "Spotlight"},
    {keys::dictation, FunctionIcon::dictation, "Dictation"},
    {keys::focus, FunctionIcon::focus, "Focus"},
    {keys::mediaPrevious, FunctionIcon::previous, "Previous track"},
    {keys::mediaPlayPause, FunctionIcon::playPause, "Play or pause"},
    {keys::mediaNext, FunctionIcon::next, "Next track"},
    {keys::volumeMute, FunctionIcon::mute, "Mute"},
    {keys::volumeDown, FunctionIcon::volumeDown, "Volume down"},
    {keys::volumeUp, FunctionIcon::volumeUp, "Volume up"},
};

KeyRows fullTable(const std::string& platform) {
    KeyRows rows(6);
    bool mac = platform == "macos";
    // Row 1: esc and the function row.
    rows[0].push_back(named("esc", keys::escape, 1.5, Role::function, true));
    for (int n = 1; n <= 12; ++n) {
        std::string fkey = keys::functionKey(n);
        if (mac) {
            const MacFunction& f = kMacFunctions[n - 1];
            KeySpec k;
            k.weight = 1;
            // The macOS function keys carry both the system key and the plain Fn key name.
            k.action = KeyAction::function(std::string(f.systemKey), fkey);
            k.layoutRole = Role::function;
            k.functionIcon = f.icon;
            k.functionLabel = "F" + std::to_string(n);
            k.accessibilityTitle = f.accessibility;
            rows[0].push_back(k);
        } else {
            rows[0].push_back(named("F" + std::to_string(n), fkey, 1, Role::function));
        }
    }
    if (mac) {
        KeySpec lock = named("", keys::lockScreen, 1, Role::function);
        lock.functionIcon = FunctionIcon::lock;
        lock.accessibilityTitle = "Lock screen";
        rows[0].push_back(lock);
    } else {
        rows[0].push_back(named("del", keys::forwardDelete, 1, Role::function));
    }
    // Rows 2 to 5.
    appendChars(rows[1], numberRow(), true);
    rows[1].push_back(named("delete", keys::backspace, 1.5, Role::standard, true));
    rows[2].push_back(named("tab", keys::tab, 1.5, Role::standard, true));
    appendChars(rows[2], topRow(), true);
    rows[3].push_back(capsKey("caps lock", 1.75, true));
    appendChars(rows[3], homeRow(), true);
    rows[3].push_back(named("return", keys::enter, 1.75, Role::standard, true));
    rows[4].push_back(modifierKey("shift", keys::shift, 2.25, true));
    appendChars(rows[4], bottomRow(), true);
    rows[4].push_back(modifierKey("shift", keys::shift, 2.25, true));
    // Row 6: the platform's bottom row, then the arrows.
    auto& r = rows[5];
    if (mac) {
        KeySpec fn = modifierKey("fn", keys::fn, 1, false);
        fn.accessibilityTitle = "Function";
        r.push_back(fn);
        r.push_back(modifierKey("⌃\ncontrol", keys::ctrl, 1, true));
        r.push_back(modifierKey("⌥\noption", keys::alt, 1, true));
        r.push_back(modifierKey("⌘\ncommand", keys::primary, 1.25, true));
        KeySpec space = named("", keys::space, 5);
        r.push_back(space);
        r.push_back(modifierKey("⌘\ncommand", keys::primary, 1.25, true));
        r.push_back(modifierKey("⌥\noption", keys::alt, 1, true));
    } else {
        std::string metaTitle = platform == "linux" ? "Super" : "Win";
        r.push_back(modifierKey("Ctrl", keys::ctrl, 1, true));
        r.push_back(modifierKey(metaTitle, keys::meta, 1, true));
        r.push_back(modifierKey("Alt", keys::alt, 1, true));
        r.push_back(named("", keys::space, 5.5));
        r.push_back(modifierKey("Alt", keys::alt, 1, true));
        r.push_back(modifierKey(metaTitle, keys::meta, 1, true));
        r.push_back(modifierKey("Ctrl", keys::ctrl, 1, true));
    }
    appendArrows(r);
    return rows;
}

KeyRows compactTable(const std::string& platform) {
    KeyRows rows(5);
    rows[0].push_back(named("esc", keys::escape, 0.82));
    appendChars(rows[0], numberRow(), false);
    rows[0].push_back(named("⌫", keys::backspace, 1.55));
    rows[1].push_back(named("tab", keys::tab, 1.35));
    appendChars(rows[1], topRow(), false);
    // back() is the backslash, because appendChars pushed the top row after tab. Compact row
    // weights differ: the first row is 15.37, and the bottom row is 14.35 on macOS and 15.7
    // elsewhere.
    rows[1].back().weight = 1.2; // the backslash
    rows[2].push_back(capsKey("caps", 1.55, false));
    appendChars(rows[2], homeRow(), false);
    rows[2].push_back(named("return", keys::enter, 1.8));
    rows[3].push_back(modifierKey("⇧", keys::shift, 2, false));
    appendChars(rows[3], bottomRow(), false);
    rows[3].push_back(modifierKey("⇧", keys::shift, 2, false));
    auto& r = rows[4];
    // Only "macos" gets the command layout; any other string takes the Ctrl/meta/Alt branch.
    if (platform == "macos") {
        r.push_back(modifierKey("control", keys::ctrl, 1.25, false));
        r.push_back(modifierKey("option ⌥", keys::alt, 1.25, false));
        r.push_back(modifierKey("command ⌘", keys::primary, 1.5, false));
        r.push_back(named("space", keys::space, 4.6));
        r.push_back(modifierKey("command ⌘", keys::primary, 1.5, false));
        r.push_back(modifierKey("option ⌥", keys::alt, 1.25, false));
    } else {
        std::string metaTitle = platform == "linux" ? "Super" : "Win";
        r.push_back(modifierKey("Ctrl", keys::ctrl, 1.25, false));
        r.push_back(modifierKey(metaTitle, keys::meta, 1.25, false));
        r.push_back(modifierKey("Alt", keys::alt, 1.25, false));
        r.push_back(named("space", keys::space, 5.2));
        r.push_back(modifierKey("Alt", keys::alt, 1.25, false));
        r.push_back(modifierKey(metaTitle, keys::meta, 1.25, false));
        r.push_back(modifierKey("Ctrl", keys::ctrl, 1.25, false));
    }
    appendArrows(r);
    return rows;
}

} // namespace

bool isAsciiLetter(std::string_view s) {
    return s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

int titleLength(std::string_view title) {
    int n = 0;
    for (unsigned char c : title)
        if ((c & 0xC0) != 0x80) ++n; // count code points, not bytes
    return n;
}

double rowWeight(const std::vector<KeySpec>& row) {
    double w = 0;
    for (auto& k : row)
        if (k.layoutRole != Role::arrowBottom) w += k.weight;
    return w;
}

KeyRows remoteKeyboardKeyRows(std::string_view platform, bool fullSized) {
    std::string p = DesktopPlatform::keyboardTablePlatform(platform);
    return fullSized ? fullTable(p) : compactTable(p);
}

KeyboardMetrics keyboardMetrics(const KeyRows& rows, platform::Size size, bool fullSized) {
    KeyboardMetrics m;
    double W = size.width, H = size.height, R = double(rows.size());
    double M = 1;
    // M starts at 1 so that empty rows cannot make the unit divide by zero.
    for (auto& row : rows) M = std::max(M, rowWeight(row));
    m.horizontalMargin = std::max(0.012 * W, 5.0);
    m.verticalMargin = std::max(0.022 * H, 5.0);
    // The unit is the smaller of the width-fit and the height-fit, but never below 18. For W=1000,
    // H=300 and the full macOS table (M=14.5, R=6), the fits are 976/14.5=67.3 and 286.8/6=47.8,
    // so h=47.8.
    double h = R > 0 ? std::max(std::min((W - 2 * m.horizontalMargin) / M, (H - 2 * m.verticalMargin) / R), 18.0) : 18.0;
    m.unit = h;
    m.gap = std::max(h * (fullSized ? 0.095 : 0.075), 2.0);
    m.arrowGap = std::max(0.45 * m.gap, 1.0);
    // Two arrow halves plus arrowGap fill the h-gap height of an ordinary key.
    m.halfKeyHeight = (h - m.gap - m.arrowGap) / 2;
    // Centres all rows vertically, so the margins affect only the unit. The gap/2 pairs with each
    // key's height of h-gap, so every gap is split between neighbours. In the example above, the
    // gap is 4.54 and the first row top is 2.27 + 6.6 = 8.87.
    m.firstRowTop = m.gap / 2 + (H - h * R) / 2;
    return m;
}

namespace {
Rect integralKeyFrame(const Rect& r) {
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}
} // namespace

std::vector<std::vector<Rect>> keyboardKeyFrames(const KeyRows& rows, platform::Size size, bool fullSized) {
    std::vector<std::vector<Rect>> out;
    if (rows.empty()) return out;
    KeyboardMetrics m = keyboardMetrics(rows, size, fullSized);
    double h = m.unit, g = m.gap, a = m.arrowGap, t = m.halfKeyHeight;
    double y = m.firstRowTop;
    for (auto& row : rows) {
        std::vector<Rect> frames;
        // Centres the row by its own weight, so narrower rows get equal space on each side.
        double x = g / 2 + (size.width - h * rowWeight(row)) / 2;
        std::optional<double> upArrowX;
        for (auto& k : row) {
            double B = h * k.weight;
            switch (k.layoutRole) {
            case Role::standard:
            case Role::function:
                frames.push_back(integralKeyFrame({x, y, B - g, h - g}));
                x += B;
                break;
            case Role::arrowTop:
                frames.push_back(integralKeyFrame({x, y, B - g, t}));
                upArrowX = x;
                x += B;
                break;
            case Role::arrowBottom:
                // The down arrow takes the last up arrow's x, one half and arrowGap lower, and
                // does not advance x. With no up arrow before it, it sits one key width left of x.
                frames.push_back(integralKeyFrame({upArrowX.value_or(x - B), y + t + a, B - g, t}));
                break;
            }
        }
        out.push_back(std::move(frames));
        y += h;
    }
    return out;
}

KeyTypography keyTypography(const KeySpec& spec, double kh, bool fullSized) {
    KeyTypography t;
    int n = titleLength(spec.title);
    bool fnRow = spec.layoutRole == Role::function;
    double largest = fnRow ? 13 : (fullSized ? 18 : 15);
    // The font ratio falls as titles lengthen. At kh=50 in full mode, "return" (6 characters) gets
    // 9, while compact "q" gets min(14.5, 15)=14.5. The function row is capped at 13, whatever its
    // length.
    double ratio = fnRow ? 0.24 : n >= 5 ? 0.18 : n >= 3 ? 0.22 : 0.29;
    t.fontSize = std::min(std::max(ratio * kh, 8.0), largest);
    t.weight = n <= 2 ? platform::FontWeight::medium : platform::FontWeight::regular;
    if (spec.edgeAligned)
        t.contentInsets = platform::EdgeInsets{4, std::max(0.11 * kh, 7.0), std::max(0.1 * kh, 7.0), 5};
    t.bottomAligned = spec.edgeAligned;
    // 10 % of the key height, clamped to [4, 7].
    t.cornerRadius = std::min(std::max(0.1 * kh, 4.0), 7.0);
    return t;
}

std::string displayedTitle(const KeySpec& spec, bool fullSized, bool shiftHeld, bool capsLock) {
    // Only compact character keys vary; full-size titles and all non-character keys return their
    // fixed title.
    if (spec.action.kind != KeyAction::Kind::character || fullSized) return spec.title;
    const std::string& b = spec.action.first;
    const std::string& s = spec.action.second;
    bool letter = isAsciiLetter(b);
    // A letter is shown shifted when exactly one of caps lock and shift is on, so both together
    // show lower case. Other characters follow shift only, so "1" with caps lock alone still shows
    // "1".
    if ((letter && (capsLock != shiftHeld)) || (!letter && shiftHeld)) return s;
    return b;
}

} // namespace quorvellan
