#include "platform/term/key_decoder.h"

#include "platform/host/cp437.h"
#include "platform/term/key_codes.h"

namespace {

constexpr uint8_t kEscByte = 0x1B;

// One step of decoding: either a whole key or sequence of `length` bytes
// (its codes already appended), or a sequence cut off by the end of the
// buffer (nothing appended).
struct Step {
    bool complete;
    size_t length;
};
constexpr Step incomplete() { return {false, 0}; }
constexpr Step taken(size_t length) { return {true, length}; }

bool isLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool isFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

void pushExtended(std::vector<uint8_t>& keys, uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
}

// Alt with a letter, from ESC and the letter or from a letter byte with the
// meta bit set.
void pushAltLetter(std::vector<uint8_t>& keys, uint8_t letter) { pushExtended(keys, altScanCode(static_cast<char>(letter))); }

// The keys of the "ESC [ number ~" form (xterm, the linux console, rxvt,
// tmux and screen); rxvt ends the same numbers with $ ^ @ for Shift and Ctrl.
uint8_t numberedKeyScan(int number) {
    switch (number) {
    case 1: case 7: return kScanHome;
    case 2: return kScanIns;
    case 3: return kScanDel;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPgUp;
    case 6: return kScanPgDn;
    default: break;
    }
    if (number >= 11 && number <= 15) return static_cast<uint8_t>(kScanF1 + (number - 11));
    if (number >= 17 && number <= 21) return static_cast<uint8_t>(kScanF1 + 5 + (number - 17));
    return 0;
}

// The keys named by the final letter of "ESC [ A", "ESC O A" and their
// modified forms "ESC [ 1 ; 5 A"; rxvt's lower-case arrows are its Shift
// (CSI) and Ctrl (SS3) arrows.
uint8_t letterKeyScan(uint8_t final) {
    switch (final) {
    case 'A': case 'a': return kScanUp;
    case 'B': case 'b': return kScanDown;
    case 'C': case 'c': return kScanRight;
    case 'D': case 'd': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(kScanF1 + (final - 'P'));
    default: return 0;
    }
}

// The first decimal parameter of a sequence's parameter bytes; 0 when it is
// absent, -1 when it is not a plain number (or absurdly long).
int firstParameter(std::string_view params) {
    int value = 0;
    for (char c : params) {
        if (c == ';' || c == ':') break;
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        if (value > 9999) return -1;
    }
    return value;
}

// The codes of a non-ASCII byte that does not start a UTF-8 character: a
// letter with the meta bit is Alt with that letter; anything else is dropped.
void pushMetaByte(std::vector<uint8_t>& keys, uint8_t b) {
    uint8_t plain = static_cast<uint8_t>(b & 0x7F);
    if (isLetter(plain)) pushAltLetter(keys, plain);
}

// The length of the UTF-8 character a lead byte announces, 0 for a byte that
// cannot lead one.
size_t utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The UTF-8 character at `pos`: complete, cut off, or (length 0) not valid
// UTF-8 at all. On success `ch` holds the character.
Step scanUtf8(std::string_view bytes, size_t pos, char32_t& ch) {
    size_t length = utf8Length(static_cast<uint8_t>(bytes[pos]));
    if (length == 0) return taken(0);
    for (size_t k = 1; k < length; ++k) {
        if (pos + k >= bytes.size()) return incomplete();
        if ((static_cast<uint8_t>(bytes[pos + k]) & 0xC0) != 0x80) return taken(0);
    }
    std::string_view one = bytes.substr(pos, length);
    size_t at = 0;
    ch = decodeUtf8(one, at);
    if (at != length) return taken(0);  // overlong form or surrogate
    return taken(length);
}

// A non-ASCII byte at `pos`: a UTF-8 character, or a byte with the meta bit.
Step decodeHighByte(std::string_view bytes, size_t pos, std::vector<uint8_t>& keys) {
    char32_t ch = 0;
    Step utf8 = scanUtf8(bytes, pos, ch);
    if (!utf8.complete) return utf8;
    if (utf8.length == 0) {
        pushMetaByte(keys, static_cast<uint8_t>(bytes[pos]));
        return taken(1);
    }
    int code = cp437FromUnicode(ch);
    if (code >= 128) keys.push_back(static_cast<uint8_t>(code));
    return taken(utf8.length);
}

// The control sequence "ESC [ ..." starting at `pos`.
Step decodeCsi(std::string_view bytes, size_t pos, std::vector<uint8_t>& keys) {
    size_t n = bytes.size();
    size_t i = pos + 2;
    // The linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (i < n && bytes[i] == '[') {
        if (i + 1 >= n) return incomplete();
        uint8_t f = static_cast<uint8_t>(bytes[i + 1]);
        if (f >= 'A' && f <= 'E') {
            pushExtended(keys, static_cast<uint8_t>(kScanF1 + (f - 'A')));
            return taken(4);
        }
        if (!isFinalByte(f)) return taken(3);  // malformed; the byte is read on its own
        return taken(4);
    }
    size_t paramStart = i;
    while (i < n && isParameterByte(static_cast<uint8_t>(bytes[i]))) ++i;
    size_t paramEnd = i;
    // rxvt ends its Shift forms with $ (ESC [ 3 $ for Shift-Del), which is an
    // intermediate byte elsewhere: after plain numbers it ends the sequence.
    std::string_view params = bytes.substr(paramStart, paramEnd - paramStart);
    if (i < n && bytes[i] == '$' && firstParameter(params) > 0) {
        uint8_t scan = numberedKeyScan(firstParameter(params));
        if (scan != 0) pushExtended(keys, scan);
        return taken(i + 1 - pos);
    }
    while (i < n && isIntermediateByte(static_cast<uint8_t>(bytes[i]))) ++i;
    if (i >= n) return incomplete();
    uint8_t final = static_cast<uint8_t>(bytes[i]);
    // A byte that cannot continue or end the sequence: what came before is
    // dropped, and the byte is read on its own (an Esc starts a new sequence).
    if (!isFinalByte(final)) return taken(i - pos);
    size_t length = i + 1 - pos;
    bool bare = paramEnd == paramStart && i == paramEnd;
    // An X10 mouse report: ESC [ M and three bytes of button and position.
    if (final == 'M' && bare) {
        if (pos + 6 > n) return incomplete();
        return taken(6);
    }
    // Private parameters (SGR mouse "ESC [ <", answers to queries "ESC [ ?")
    // and intermediate bytes never belong to a key.
    if (i != paramEnd || (!params.empty() && params[0] >= 0x3C)) return taken(length);
    int number = firstParameter(params);
    uint8_t scan = 0;
    if (final == '~' || final == '^' || final == '@')
        scan = numberedKeyScan(number);
    else if (number == 0 || number == 1)
        scan = letterKeyScan(final);
    if (scan != 0) pushExtended(keys, scan);
    return taken(length);
}

// The single shift "ESC O x" of application mode cursor and keypad keys,
// with the optional modifier digits some terminals put before x.
Step decodeSs3(std::string_view bytes, size_t pos, std::vector<uint8_t>& keys) {
    size_t n = bytes.size();
    size_t i = pos + 2;
    while (i < n && isParameterByte(static_cast<uint8_t>(bytes[i]))) ++i;
    if (i >= n) return incomplete();
    uint8_t final = static_cast<uint8_t>(bytes[i]);
    if (!isFinalByte(final)) return taken(i - pos);
    // The keypad in application mode: Enter, = and * + , - . / 0 to 9.
    static constexpr char kKeypad[] = "*+,-./0123456789";
    if (final == 'M') {
        keys.push_back(kKeyEnter);
    } else if (final == 'X') {
        keys.push_back('=');
    } else if (final >= 'j' && final <= 'y') {
        keys.push_back(static_cast<uint8_t>(kKeypad[final - 'j']));
    } else {
        uint8_t scan = letterKeyScan(final);
        if (scan != 0) pushExtended(keys, scan);
    }
    return taken(i + 1 - pos);
}

// Everything that starts with ESC at `pos`.
Step decodeEscape(std::string_view bytes, size_t pos, std::vector<uint8_t>& keys) {
    if (pos + 1 >= bytes.size()) return incomplete();
    uint8_t next = static_cast<uint8_t>(bytes[pos + 1]);
    if (next == kEscByte) {
        // Esc typed twice: the first is a key of its own.
        keys.push_back(kKeyEsc);
        return taken(1);
    }
    if (next == '[') return decodeCsi(bytes, pos, keys);
    if (next == 'O') return decodeSs3(bytes, pos, keys);
    if (isLetter(next)) {
        pushAltLetter(keys, next);
        return taken(2);
    }
    if (next >= 0x80) {
        // Alt with a non-ASCII character: not a key; drop the character whole.
        char32_t ch = 0;
        Step utf8 = scanUtf8(bytes, pos + 1, ch);
        if (!utf8.complete) return utf8;
        return taken(1 + (utf8.length == 0 ? 1 : utf8.length));
    }
    // Alt with a digit, a sign or a control key: no key the program reads.
    return taken(2);
}

Step decodeOne(std::string_view bytes, size_t pos, std::vector<uint8_t>& keys) {
    uint8_t b = static_cast<uint8_t>(bytes[pos]);
    if (b == kEscByte) return decodeEscape(bytes, pos, keys);
    if (b >= 0x80) return decodeHighByte(bytes, pos, keys);
    if (b == 127 || b == 8) {
        keys.push_back(kKeyBackspace);
    } else if (b == 10 || b == 13) {
        keys.push_back(kKeyEnter);
    } else if (b == 0) {
        // Ctrl-Space: the code 0 would read as the start of an extended key.
    } else {
        keys.push_back(b);  // printable ASCII, Tab, Ctrl letters
    }
    return taken(1);
}

// An incomplete sequence after the input has gone quiet.
void decodeQuietTail(std::string_view tail, std::vector<uint8_t>& keys) {
    uint8_t first = static_cast<uint8_t>(tail[0]);
    if (first == kEscByte) {
        if (tail.size() == 1)
            keys.push_back(kKeyEsc);
        else if (tail.size() == 2 && tail[1] == 'O')
            pushAltLetter(keys, 'O');
        return;  // any other cut-off sequence is dropped
    }
    if (first >= 0x80 && tail.size() == 1) pushMetaByte(keys, first);
}

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// One character of a paste's text, held line ends first.
void pushPasted(std::vector<uint8_t>& pasted, PasteState& paste, uint8_t code) {
    if (paste.lineEndHeld) pasted.push_back(' ');
    paste.lineEndHeld = false;
    paste.textSeen = true;
    pasted.push_back(code);
}

// The byte at `pos` inside a paste: text, a line end, or the end marker.
// A sequence cut off by the end of the buffer is pending, or dropped when
// the input has gone quiet.
Step decodePasted(std::string_view bytes, size_t pos, bool quiet, std::vector<uint8_t>& pasted, PasteState& paste) {
    std::string_view rest = bytes.substr(pos);
    uint8_t b = static_cast<uint8_t>(bytes[pos]);
    if (b == kEscByte) {
        if (rest.substr(0, kPasteEnd.size()) == kPasteEnd) {
            paste = PasteState{};
            return taken(kPasteEnd.size());
        }
        if (rest.size() < kPasteEnd.size() && kPasteEnd.substr(0, rest.size()) == rest)
            return quiet ? taken(rest.size()) : incomplete();
        return taken(1);  // an Esc in the text: a control character
    }
    if (b == '\r' || b == '\n') {
        if (paste.textSeen) paste.lineEndHeld = true;
        return taken(1);
    }
    if (b == '\t') {
        pushPasted(pasted, paste, ' ');
        return taken(1);
    }
    if (b < 0x20 || b == 0x7F) return taken(1);
    if (b < 0x80) {
        pushPasted(pasted, paste, b);
        return taken(1);
    }
    char32_t ch = 0;
    Step utf8 = scanUtf8(bytes, pos, ch);
    if (!utf8.complete) return quiet ? taken(rest.size()) : utf8;
    if (utf8.length == 0) return taken(1);
    int code = cp437FromUnicode(ch);
    if (code >= 128) pushPasted(pasted, paste, static_cast<uint8_t>(code));
    return taken(utf8.length);
}

KeyDecodeResult decodeInput(std::string_view bytes, bool quiet, std::vector<uint8_t>& keys,
                            std::vector<uint8_t>* pasted, PasteState* paste) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        Step step;
        if (paste && paste->inPaste) {
            step = decodePasted(bytes, pos, quiet, *pasted, *paste);
        } else if (paste && bytes.substr(pos, kPasteStart.size()) == kPasteStart) {
            *paste = PasteState{};
            paste->inPaste = true;
            step = taken(kPasteStart.size());
        } else {
            step = decodeOne(bytes, pos, keys);
        }
        if (!step.complete) {
            if (!quiet) return {pos, true};
            decodeQuietTail(bytes.substr(pos), keys);
            return {bytes.size(), false};
        }
        pos += step.length;
    }
    return {pos, false};
}

}  // namespace

KeyDecodeResult decodeKeys(std::string_view bytes, bool quiet, std::vector<uint8_t>& keys) {
    return decodeInput(bytes, quiet, keys, nullptr, nullptr);
}

KeyDecodeResult decodeKeys(std::string_view bytes, bool quiet, std::vector<uint8_t>& keys,
                           std::vector<uint8_t>& pasted, PasteState& paste) {
    return decodeInput(bytes, quiet, keys, &pasted, &paste);
}

bool beginsPasteMarker(std::string_view tail) {
    return tail.size() >= 3 && tail.size() < kPasteStart.size() && kPasteStart.substr(0, tail.size()) == tail;
}
