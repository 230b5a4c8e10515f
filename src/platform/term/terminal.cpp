#include "platform/term/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/term/key_decoder.h"
#include "platform/term/terminal_signals.h"

namespace {

// How long the input must stay quiet after an Esc (or another cut-off
// sequence) before it counts as the Esc key on its own. Terminals send a key's
// sequence in one write, so a few tens of milliseconds tell the two apart
// without the Esc key feeling slow.
constexpr int kEscWaitMs = 40;
// A cut-off sequence longer than this is garbage, not a key.
constexpr size_t kMaxPendingBytes = 4096;

// The notice's words; the size is one of them, so that it is never broken.
const std::vector<std::string> kTooSmallNotice = {"Please", "make", "the", "terminal", "at", "least", "80 x 25"};
const std::vector<std::string> kTooSmallShort = {"At", "least", "80 x 25"};

std::vector<std::string> wrapWords(const std::vector<std::string>& words, size_t width) {
    std::vector<std::string> lines;
    for (const std::string& word : words) {
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= width)
            lines.back() += " " + word;
        else
            lines.push_back(word.substr(0, width));  // a word wider than the terminal is cut
    }
    return lines;
}

// Bracketed paste mode: the terminal marks a paste, so that pasted text is
// told from typed keys. A terminal that does not know the mode ignores both.
constexpr const char* kPasteModeOn = "\x1b[?2004h";
constexpr const char* kPasteModeOff = "\x1b[?2004l";

long long monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sends a sequence through curses' output, at once.
void sendSequence(const char* sequence) {
    putp(sequence);
    std::fflush(stdout);
}

// The terminal's string capability `name`, or null when it has none
// (tigetstr gives null, or (char*) -1 for a name that is no string
// capability).
const char* stringCapability(const char* name) {
    char* value = tigetstr(name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): tigetstr's own mark
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void appendCapability(const char* name) {
    const char* value = stringCapability(name);
    if (value == nullptr) return;
    appendRestoreSequence(value, std::strlen(value));
}

// PC colour order (bit 0 blue, bit 1 green, bit 2 red) to curses order
// (bit 0 red, bit 1 green, bit 2 blue).
short cursesColor(int pc) { return static_cast<short>(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2)); }

// ---------------------------------------------------------------------------

class TerminalBackend final : public ConsoleBackend {
public:
    ~TerminalBackend() override { shutdown(); }

    bool start(std::string& error);

    void present(bool force) override;
    void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) override;
    void discardInput(std::deque<uint8_t>& pasted) override;
    void bell() override;
    void sleepMs(int ms) override;
    void suspend() override;
    void resume() override;
    void shutdown() override;

private:
    void chooseGlyphs();
    void cellLook(uint8_t attr, attr_t& look, short& pair);
    short pairFor(short foreground, short background);
    void drawCells(bool force);
    bool serviceSignals();
    void applyWindowSize();
    void waitWhileTooSmall();
    void showTooSmallNotice();
    void readAvailable();
    void decodePending(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted);
    void dropPending();
    void waitForInput(int timeoutMs);
    [[noreturn]] void terminalLost();

    SCREEN* screen_ = nullptr;
    bool active_ = false;     // started and not shut down
    bool suspended_ = false;  // a child program has the terminal
    bool tooSmall_ = false;
    bool hasColors_ = false;
    bool sixteenColors_ = false;
    bool asciiOnly_ = false;  // TAVIX_ASCII: no character beyond ASCII is sent
    int cursorShown_ = -1;    // what curs_set was last told, -1 unknown
    wchar_t glyphs_[256] = {};
    short pairs_[16][8] = {};  // 0: not allocated yet
    short nextPair_ = 1;
    std::string pending_;      // bytes read and not decoded yet
    PasteState paste_;         // what the bytes decoded so far left of a paste
    long long lastByteMs_ = 0;
};

// TAVIX_ASCII set (to anything but 0): the screen in ASCII alone.
bool asciiRequested() {
    const char* setting = getenv("TAVIX_ASCII");
    return setting != nullptr && *setting != '\0' && std::strcmp(setting, "0") != 0;
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The screen is shown in UTF-8 whatever character set the locale names: a
// terminal today almost surely shows it, and a locale without it (LANG unset
// on a minimal system or in a bare ssh session) would leave nothing of the
// boxes and signs but ASCII. Only the character type changes, to the UTF-8
// locale every system has; without one the locale's own set stands.
void takeUtf8Locale() {
    if (localeIsUtf8()) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) != nullptr && localeIsUtf8()) return;
    std::setlocale(LC_CTYPE, "");
}

bool TerminalBackend::start(std::string& error) {
    std::setlocale(LC_ALL, "");
    asciiOnly_ = asciiRequested();
    if (!asciiOnly_) takeUtf8Locale();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return false;
    }
    const char* term = getenv("TERM");
    if (term == nullptr || *term == '\0') {
        error = "the TERM environment variable is not set";
        return false;
    }
    if (!saveTerminalModes()) {
        error = "cannot read the terminal's settings";
        return false;
    }
    if (!openWakePipe()) {
        error = "cannot create the signal pipe";
        return false;
    }
    // Installed before curses starts, so that it leaves these signals to us.
    installSignalHandlers();
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
        removeSignalHandlers();
        closeWakePipe();
        error = std::string("the terminal type \"") + term + "\" is not known";
        return false;
    }
    set_term(screen_);
    // The screen is drawn by moving the cursor to each cell; a terminal that
    // cannot (TERM=dumb, a printing terminal) would show nothing usable.
    // Asked before anything is drawn.
    if (stringCapability("cup") == nullptr) {
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        restoreTerminalModes();
        removeSignalHandlers();
        closeWakePipe();
        error = std::string("the terminal type \"") + term +
                "\" cannot move the cursor; a full-screen terminal (such as xterm) is needed";
        return false;
    }
    // Every byte reaches the program as typed: no echo, no line editing, no
    // signals from Ctrl-C or Ctrl-Z, no Ctrl-S flow control, all 8 bits.
    // Curses decodes no keys: the program reads the bytes itself.
    raw();
    noecho();
    nonl();
    // All 8 bits, set in the driver directly: meta() would also switch the
    // terminal to sending the meta bit, which turns Alt letters into accented
    // ones on a UTF-8 terminal.
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= static_cast<tcflag_t>(~ISTRIP);
        modes.c_cflag = (modes.c_cflag & static_cast<tcflag_t>(~CSIZE)) | CS8;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    def_prog_mode();
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    typeahead(-1);
    if (has_colors() && start_color() == OK) {
        hasColors_ = true;
        sixteenColors_ = COLORS >= 16;
    }
    chooseGlyphs();
    clearRestoreSequence();
    appendCapability("sgr0");
    appendCapability("cnorm");
    appendCapability("rmcup");
    appendRestoreSequence(kPasteModeOff, std::strlen(kPasteModeOff));
    sendSequence(kPasteModeOn);
    active_ = true;
    terminalTaken = 1;
    applyWindowSize();
    return true;
}

// The character shown for every code: its code page 437 glyph where the
// locale can show it in one column, else (and for a terminal in ASCII
// alone) the ASCII stand-in.
void TerminalBackend::chooseGlyphs() {
    bool utf8 = localeIsUtf8();
    for (int code = 0; code < 256; ++code) {
        char32_t glyph = cp437Glyph(static_cast<uint8_t>(code));
        bool shown = glyph < 128;
        if (!shown && !asciiOnly_ && wcwidth(static_cast<wchar_t>(glyph)) == 1) {
            if (utf8) {
                shown = true;
            } else {
                char bytes[MB_LEN_MAX];
                std::mbstate_t state{};
                shown = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state) != static_cast<size_t>(-1);
            }
        }
        glyphs_[code] = shown ? static_cast<wchar_t>(glyph)
                              : static_cast<wchar_t>(static_cast<unsigned char>(cp437AsciiFallback(static_cast<uint8_t>(code))));
    }
}

short TerminalBackend::pairFor(short foreground, short background) {
    short& pair = pairs_[foreground][background];
    if (pair == 0 && nextPair_ < COLOR_PAIRS) {
        if (init_pair(nextPair_, foreground, background) == OK) pair = nextPair_++;
    }
    return pair;  // 0, the terminal's own colours, once all pairs are taken
}

// The curses look of a PC attribute: the 16 colours (bold for the bright
// ones where the terminal has only 8), and blink.
void TerminalBackend::cellLook(uint8_t attr, attr_t& look, short& pair) {
    int foreground = attr & 0x0F;
    int background = (attr >> 4) & 0x07;
    look = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (!hasColors_) {
        if (foreground & 8) look |= A_BOLD;
        if (background != 0) look |= A_REVERSE;
        return;
    }
    short cf = cursesColor(foreground & 7);
    if (foreground & 8) {
        if (sixteenColors_)
            cf = static_cast<short>(cf + 8);
        else
            look |= A_BOLD;
    }
    pair = pairFor(cf, cursesColor(background));
}

void TerminalBackend::drawCells(bool force) {
    cchar_t row[kScreenColumns];
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) {
            const Cell& cell = cellMemory[r * kScreenColumns + c];
            wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
            attr_t look;
            short pair;
            cellLook(cell.attr, look, pair);
            setcchar(&row[c], text, look, pair, nullptr);
        }
        mvwadd_wchnstr(stdscr, r, 0, row, kScreenColumns);
    }
    int shown = hardwareCursorVisible ? 1 : 0;
    if (shown != cursorShown_) {
        curs_set(shown);
        cursorShown_ = shown;
    }
    int cursorY = hardwareCursorRow - 1, cursorX = hardwareCursorColumn - 1;
    if (cursorY < 0) cursorY = 0;
    if (cursorY >= kScreenRows) cursorY = kScreenRows - 1;
    if (cursorX < 0) cursorX = 0;
    if (cursorX >= kScreenColumns) cursorX = kScreenColumns - 1;
    wmove(stdscr, cursorY, cursorX);
    if (force) clearok(curscr, TRUE);
    wrefresh(stdscr);
}

// Takes the news the signal handlers left: a new window size, or a return
// from being stopped. True when the whole screen must be painted again.
bool TerminalBackend::serviceSignals() {
    drainWakePipe();
    bool repaint = false;
    if (continuedPending) {
        continuedPending = 0;
        if (!suspended_) {
            // Take the terminal again as it was before the stop: curses
            // sends what starts its mode, and the screen is drawn anew.
            endwin();
            terminalTaken = 1;
            wrefresh(stdscr);
            sendSequence(kPasteModeOn);
            cursorShown_ = -1;
            resizePending = 1;
            repaint = true;
        }
    }
    if (resizePending && !suspended_) {
        resizePending = 0;
        applyWindowSize();
        repaint = true;
    }
    return repaint;
}

void TerminalBackend::applyWindowSize() {
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        if (size.ws_row != LINES || size.ws_col != COLS) resizeterm(size.ws_row, size.ws_col);
    }
    tooSmall_ = LINES < kScreenRows || COLS < kScreenColumns;
}

void TerminalBackend::showTooSmallNotice() {
    werase(stdscr);
    std::vector<std::string> lines = tooSmallNoticeLines(COLS, LINES);
    for (size_t i = 0; i < lines.size(); ++i) mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), COLS);
    curs_set(0);
    cursorShown_ = 0;
    clearok(curscr, TRUE);
    wrefresh(stdscr);
}

// While the terminal is smaller than the screen, only the notice shows; keys
// typed meanwhile are dropped. Returns once it is large enough again.
void TerminalBackend::waitWhileTooSmall() {
    while (tooSmall_) {
        showTooSmallNotice();
        waitForInput(-1);
        readAvailable();
        dropPending();
        serviceSignals();
    }
}

// Blocks until the terminal has input, a signal has come, or the timeout (in
// ms, -1 for none) has passed.
void TerminalBackend::waitForInput(int timeoutMs) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
    poll(fds, 2, timeoutMs);
}

void TerminalBackend::readAvailable() {
    for (;;) {
        pollfd fd = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        if (!(fd.revents & POLLIN)) terminalLost();  // hang-up or error only
        char bytes[1024];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) terminalLost();
        pending_.append(bytes, static_cast<size_t>(n));
        lastByteMs_ = monotonicMs();
        if (static_cast<size_t>(n) < sizeof bytes) return;
    }
}

// The terminal has gone away (its input ended): nothing can be shown or read
// any more, so the program ends as on a hang-up.
void TerminalBackend::terminalLost() {
    giveTerminalBack();
    raise(SIGHUP);
    _exit(129);
}

void TerminalBackend::decodePending(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted) {
    if (pending_.empty()) return;
    bool quiet = monotonicMs() - lastByteMs_ >= kEscWaitMs;
    std::vector<uint8_t> keys, pastedKeys;
    KeyDecodeResult result = decodeKeys(pending_, quiet, keys, pastedKeys, paste_);
    pending_.erase(0, result.used);
    if (pending_.size() > kMaxPendingBytes) pending_.clear();
    buffer.insert(buffer.end(), keys.begin(), keys.end());
    pasted.insert(pasted.end(), pastedKeys.begin(), pastedKeys.end());
}

// Drops what was read and not decoded, and with it any paste under way
// (whose end marker may have been among it).
void TerminalBackend::dropPending() {
    pending_.clear();
    paste_ = PasteState{};
}

void TerminalBackend::present(bool force) {
    if (!active_ || suspended_) return;
    bool repaint = serviceSignals();
    if (tooSmall_) {
        waitWhileTooSmall();
        repaint = true;
    }
    drawCells(force || repaint);
}

void TerminalBackend::collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) {
    if (!active_ || suspended_) {
        if (wait) buffer.push_back(27);  // nothing to read from: as if Esc was typed
        return;
    }
    size_t before = buffer.size() + pasted.size();
    for (;;) {
        bool repaint = serviceSignals();
        if (tooSmall_) {
            waitWhileTooSmall();
            repaint = true;
        }
        if (repaint) drawCells(true);
        readAvailable();
        decodePending(buffer, pasted);
        if (!wait || buffer.size() + pasted.size() > before) return;
        // Sleep until something happens; with a cut-off sequence, at most
        // until the rest of the Esc wait has passed.
        int timeout = -1;
        if (!pending_.empty()) {
            long long left = kEscWaitMs - (monotonicMs() - lastByteMs_);
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        waitForInput(timeout);
    }
}

// Typed keys are dropped, read or not; a paste is kept whole, and so is
// what may be the cut-off start of one (a typed key cut off there, Ins or
// F9 to F12, is at worst read late).
void TerminalBackend::discardInput(std::deque<uint8_t>& pasted) {
    if (!active_ || suspended_) return;
    readAvailable();
    std::deque<uint8_t> typed;
    decodePending(typed, pasted);
    if (!paste_.inPaste && !beginsPasteMarker(pending_)) pending_.clear();
}

void TerminalBackend::bell() {
    if (active_ && !suspended_) beep();
}

void TerminalBackend::sleepMs(int ms) {
    if (ms <= 0) return;
    timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The child starts on the screen as the program shows it, on the alternate
// screen, below what the program drew (as a DOS program's child did), with
// the terminal in its own modes, the normal colours and the cursor shown.
// Curses is told of the colours and the cursor, so that what it believes of
// the terminal holds again once resume has put them back.
void TerminalBackend::suspend() {
    if (!active_ || suspended_) return;
    sendSequence(kPasteModeOff);
    vidattr(A_NORMAL);
    curs_set(1);
    cursorShown_ = 1;
    def_prog_mode();
    reset_shell_mode();  // sends what curses holds back first
    restoreTerminalModes();
    terminalTaken = 0;
    suspended_ = true;
}

// Whatever the child left (the normal screen, colours, a hidden cursor), the
// terminal is put back to the alternate screen, the normal colours and the
// cursor shown, which is what curses believes, and every cell is painted.
void TerminalBackend::resume() {
    if (!active_ || !suspended_) return;
    suspended_ = false;
    continuedPending = 0;  // a stop and continue of the child's is no news here
    reset_prog_mode();
    for (const char* name : {"smcup", "sgr0", "cnorm"}) {
        if (const char* value = stringCapability(name)) putp(value);
    }
    std::fflush(stdout);  // putp leaves them in the C library's buffer
    sendSequence(kPasteModeOn);
    terminalTaken = 1;
    cursorShown_ = -1;
    resizePending = 1;  // the window may have changed while the child ran
    present(true);
}

void TerminalBackend::shutdown() {
    if (!active_) return;
    active_ = false;
    if (!suspended_) sendSequence(kPasteModeOff);
    endwin();
    suspended_ = false;
    terminalTaken = 0;
    restoreTerminalModes();
    removeSignalHandlers();
    delscreen(screen_);
    screen_ = nullptr;
    closeWakePipe();
}

}  // namespace

std::vector<std::string> tooSmallNoticeLines(int columns, int rows) {
    if (columns < 1 || rows < 1) return {};
    std::vector<std::string> lines = wrapWords(kTooSmallNotice, static_cast<size_t>(columns));
    if (lines.size() > static_cast<size_t>(rows)) lines = wrapWords(kTooSmallShort, static_cast<size_t>(columns));
    if (lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
    return lines;
}

std::unique_ptr<ConsoleBackend> startTerminalBackend(std::string& error) {
    auto backend = std::make_unique<TerminalBackend>();
    if (!backend->start(error)) return nullptr;
    return backend;
}
