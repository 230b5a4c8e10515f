/*
 * Replaces the terminal with a scripted one: parseKeyScript turns a script into strokes, the
 * backend queues them in pending_, and collectKeys hands over one stroke per waiting call. Pastes
 * go through the same queue, so they keep their place among the typed strokes, but they end up
 * with the pasted keys instead of in the keyboard buffer. Once the queue is empty, the next wait
 * throws HeadlessScriptEnded, which leaves the screen as it stood at that moment.
 */
#include "testing/headless.h"

#include <string>

#include "platform/term/key_codes.h"
#include "platform/term/key_decoder.h"

namespace {

// Appends the codes of one {Name} key to `stroke`; false for an unknown name.
bool appendNamedKey(std::string_view name, KeyStroke& stroke) {
    // Keys that are a single byte. The Alt keys and the keys found by namedKeyScan become two
    // bytes, a 0 and then the scan code.
    struct Plain { std::string_view name; uint8_t code; };
    static constexpr Plain plain[] = {
        {"Enter", kKeyEnter}, {"Esc", kKeyEsc}, {"Tab", kKeyTab}, {"Bksp", kKeyBackspace},
    };
    for (const Plain& p : plain) {
        if (p.name == name) { stroke.push_back(p.code); return true; }
    }
    if (name.size() == 5 && name.substr(0, 4) == "Alt-") {
        uint8_t scan = altScanCode(name[4]);
        if (scan == 0) return false;
        stroke.push_back(0);
        stroke.push_back(scan);
        return true;
    }
    // Either case gives the same control code: {Ctrl-a} pushes 1 and {Ctrl-B} pushes 2.
    if (name.size() == 6 && name.substr(0, 5) == "Ctrl-") {
        char c = name[5];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return false;
        stroke.push_back(static_cast<uint8_t>(c - 'A' + 1));
        return true;
    }
    if (name.size() > 1 && name[0] == '#') {
        int value = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
            // Checked after each digit, so a long run of digits is refused before it can overflow
            // the int.
            if (value > 255) return false;
        }
        stroke.push_back(static_cast<uint8_t>(value));
        return true;
    }
    uint8_t scan = namedKeyScan(name);
    if (scan == 0) return false;
    stroke.push_back(0);
    stroke.push_back(scan);
    return true;
}

}  // namespace

std::vector<KeyStroke> parseKeyScript(std::string_view script) {
    std::vector<KeyStroke> strokes;
    KeyStroke burst;
    bool inBurst = false;
    size_t i = 0;
    while (i < script.size()) {
        KeyStroke stroke;
        char c = script[i];
        if (c == '{' && i + 1 < script.size() && script[i + 1] == '{') {
            stroke.push_back('{');
            i += 2;
        } else if (c == '[' && i + 1 < script.size() && script[i + 1] == '[') {
            stroke.push_back('[');
            i += 2;
        } else if (c == '{') {
            size_t close = script.find('}', i);
            // appendNamedKey adds nothing to `stroke` when it returns false, so the literal brace
            // stands alone in it. The scan then goes on just after the brace: an unknown {Foo}
            // gives five strokes.
            if (close == std::string_view::npos || !appendNamedKey(script.substr(i + 1, close - i - 1), stroke)) {
                // An unknown name is taken literally, so a typo shows up in the test's result.
                stroke.push_back('{');
                i += 1;
            } else {
                i = close + 1;
            }
        } else if (c == '[' && !inBurst) {
            inBurst = true;
            i += 1;
            continue;
        } else if (c == ']' && inBurst) {
            inBurst = false;
            // Pushed even when empty, so [] is a stroke that answers one wait with no keys.
            strokes.push_back(burst);
            burst.clear();
            i += 1;
            continue;
        } else {
            stroke.push_back(static_cast<uint8_t>(c));
            i += 1;
        }
        if (inBurst)
            burst.insert(burst.end(), stroke.begin(), stroke.end());
        else
            strokes.push_back(stroke);
    }
    // A burst still open at the end of the script counts as closed there, unless it is empty.
    if (inBurst && !burst.empty()) strokes.push_back(burst);
    return strokes;
}

HeadlessBackend::HeadlessBackend(std::vector<KeyStroke> strokes) { addStrokes(std::move(strokes)); }

void HeadlessBackend::addStrokes(std::vector<KeyStroke> strokes) {
    for (KeyStroke& s : strokes) pending_.push_back({std::move(s), false});
}

void HeadlessBackend::addPaste(std::string_view text) {
    // Decoded as the terminal backend decodes what a terminal sends.
    std::string bytes = "\x1b[200~" + std::string(text) + "\x1b[201~";
    std::vector<uint8_t> keys, pasted;
    PasteState paste;
    // Only `pasted` is queued below; what the decoder puts in `keys` is dropped.
    decodeKeys(bytes, true, keys, pasted, paste);
    pending_.push_back({KeyStroke(pasted.begin(), pasted.end()), true});
}

void HeadlessBackend::collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) {
    if (!wait) return;
    ++waits;
    // The wait is counted before the throw, and both buffers stay as they were.
    if (pending_.empty()) throw HeadlessScriptEnded{};
    Stroke stroke = std::move(pending_.front());
    pending_.pop_front();
    std::deque<uint8_t>& into = stroke.pasted ? pasted : buffer;
    into.insert(into.end(), stroke.keys.begin(), stroke.keys.end());
}

int HeadlessBackend::runInForeground(const std::string& program, const std::vector<std::string>& args) {
    ++runs;
    ranProgram = program;
    ranArgs = args;
    // Copied here because cellMemory changes as soon as the caller draws again.
    screenAtRun.assign(cellMemory, cellMemory + kScreenCells);
    cursorShownAtRun = hardwareCursorVisible;
    cursorRowAtRun = hardwareCursorRow;
    cursorColumnAtRun = hardwareCursorColumn;
    return runResult;
}

HeadlessBackend* useHeadlessConsole(std::string_view script) {
    auto backend = std::make_unique<HeadlessBackend>(parseKeyScript(script));
    // Taken before the move, which leaves `backend` empty.
    HeadlessBackend* raw = backend.get();
    setConsoleBackend(std::move(backend));
    return raw;
}
