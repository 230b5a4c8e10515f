/*
 * Runs the program in a real terminal, inside a detached tmux server, and talks to it through tmux
 * commands. The constructor writes a configuration and a shell script to a temporary folder and
 * starts the session. Input goes in through send-keys and paste-buffer, and the screen comes back
 * through capture-pane as plain rows or styled cells. The script leaves the exit code and the
 * terminal settings in files, to be read after waitForExit. The program reacts in its own time, so
 * the helpers at the end poll the screen after a key and mostly send it again when nothing came of
 * it.
 */
#include "support/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef TAVIX_BINARY
#define TAVIX_BINARY "tavix"
#endif

namespace {

// The same name serves all sessions, because each has a server socket of its own.
constexpr const char* kSessionName = "tavix";

// Between single quotes the shell takes all but the single quote literally. That one is written by
// closing the quotes, adding an escaped quote and opening them again, so it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The name goes unquoted into an export line of the script, so it must be a plain shell name: not
// empty, and with no digit in front.
bool isShellName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A file that cannot be opened gives an empty text, which exitCode and programPid turn into -1.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The TERM for the pane: tmux's own description where this machine has it,
// else the older one every terminfo has.
const std::string& paneTerm() {
    // The static keeps the answer, so infocmp runs once per test program.
    static const std::string term = [] {
        std::string output;
        if (runProgram({"infocmp", "tmux-256color"}, &output) == 0) return std::string("tmux-256color");
        return std::string("screen");
    }();
    return term;
}

int termColors(const std::string& term) {
    std::string output;
    // A missing tput also ends here, as runProgram then gives 127.
    if (runProgram({"tput", "-T", term, "colors"}, &output) != 0) return 8;
    return std::atoi(output.c_str());
}

// Splits a UTF-8 text into its characters.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> chars;
    size_t i = 0;
    while (i < text.size()) {
        // ASCII stays at length 1, and so does a stray continuation byte (0x80 to 0xBF).
        size_t length = 1;
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        // A character cut off at the end of the text gives the bytes that are there.
        if (i + length > text.size()) length = text.size() - i;
        chars.emplace_back(text.substr(i, length));
        i += length;
    }
    return chars;
}

// Applies the parameters of one SGR sequence ("ESC [ ... m") to a look.
void applySgr(std::string_view params, PaneCell& look) {
    std::vector<int> values;
    std::string number;
    for (char c : params) {
        if (c == ';' || c == ':') {
            // An empty parameter counts as 0: 1;;31 gives 1, 0 and 31.
            values.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
        } else {
            number += c;
        }
    }
    // The last number has no separator behind it. For empty parameters this stores a single 0, so
    // ESC [ m resets the look.
    values.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
    for (size_t i = 0; i < values.size(); ++i) {
        int v = values[i];
        if (v == 0) {
            look = PaneCell{};
        } else if (v == 1) {
            look.bold = true;
        } else if (v == 22) {
            look.bold = false;
        } else if (v == 5) {
            look.blink = true;
        } else if (v == 25) {
            look.blink = false;
        } else if (v == 7) {
            look.reverse = true;
        } else if (v == 27) {
            look.reverse = false;
        } else if (v >= 30 && v <= 37) {
            look.fg = v - 30;
        } else if (v >= 40 && v <= 47) {
            look.bg = v - 40;
        } else if (v >= 90 && v <= 97) {
            // The bright colours follow the eight normal ones, so 91 becomes 9.
            look.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            look.bg = v - 100 + 8;
        } else if (v == 39) {
            look.fg = -1;
        } else if (v == 49) {
            look.bg = -1;
        } else if (v == 38 || v == 48) {
            int colour = -2;  // a direct RGB colour: none of the 256
            // For 38;5;196 the colour is 196. Both values are skipped, or the 5 would next be read
            // as blink.
            if (i + 2 < values.size() && values[i + 1] == 5) {
                colour = values[i + 2];
                i += 2;
            } else if (i + 4 < values.size() && values[i + 1] == 2) {
                // Skips the 2 and the three colour parts, which would otherwise be taken for
                // attributes.
                i += 4;
            }
            (v == 38 ? look.fg : look.bg) = colour;
        }
    }
}

}  // namespace

// A last line without a line end still counts, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Looks argv[0] up on the PATH and collects standard output and error together. Returns the exit
// status, 128 plus the signal number for a killed program (137 for signal 9), or -1 when a pipe or
// the fork failed.
int runProgram(const std::vector<std::string>& argv, std::string* output, std::string_view input) {
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0) return -1;
    if (pipe(outPipe) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(outPipe[1], STDERR_FILENO);
        // The child keeps just its standard descriptors. With a write end of its own input pipe
        // still open, it would never see the end of that input.
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        std::vector<char*> args;
        // execvp takes pointers to non-const characters but does not change them; the list must
        // end with a null pointer.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached when execvp failed; 127 is also the shell's code for a command not found.
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    // The inputs are small; a closed reader must not end the test.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(inPipe[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // Ends the child's input, without which a program that reads to the end would wait forever,
    // and the loop below with it.
    close(inPipe[1]);
    std::string collected;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(outPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        collected.append(buffer, static_cast<size_t>(n));
    }
    close(outPipe[0]);
    int status = 0;
    // A signal may interrupt the wait before the child has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = collected;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A bad variable name or a failed tmux start is reported through startError_, not thrown.
TmuxSession::TmuxSession(const TmuxOptions& options) {
    // A private socket keeps this server apart from a tmux the user may be running, and lets the
    // destructor end it whole.
    socket_ = dir_.file("tmux.sock");
    if (options.workDir.empty()) {
        dir_.mkdir("work");
        workDir_ = dir_.file("work");
    } else {
        workDir_ = options.workDir;
    }
    term_ = paneTerm();
    sixteenColors_ = termColors(term_) >= 16;
    std::string binary = options.binary.empty() ? std::string(TAVIX_BINARY) : options.binary;

    // A status line would take a row from the program, and remain-on-exit keeps the pane when its
    // command ends.
    dir_.write("tmux.conf",
               "set -g status off\n"
               "set -g remain-on-exit on\n"
               "set -g default-terminal " + term_ + "\n");

    std::string script = "cd " + shellQuoted(workDir_) + " || exit 126\n";
    // Nothing of the caller's own settings for the program reaches it.
    script += "for v in $(env | sed -n 's/^\\(TAVIX_[A-Za-z0-9_]*\\)=.*/\\1/p'); do unset \"$v\"; done\n";
    // Inherited LINES and COLUMNS could contradict the size of the pane.
    script += "unset LINES COLUMNS LANG LANGUAGE LC_CTYPE LC_MESSAGES\n";
    script += "export LC_ALL=C.UTF-8\n";
    // These exports follow the loop that unsets the TAVIX_ variables, so one given in the options
    // survives.
    for (const auto& [name, value] : options.env) {
        if (!isShellName(name)) {
            startError_ = "not a variable name: " + name;
            return;
        }
        script += "export " + name + "=" + shellQuoted(value) + "\n";
    }
    script += shellQuoted(binary);
    for (const std::string& arg : options.args) script += " " + shellQuoted(arg);
    // $? must be taken straight after the program. The code goes to another name first and is
    // renamed once stty has written its file, so when exit-code appears it is complete and
    // stty-after is there too.
    script += "\necho $? > " + shellQuoted(dir_.file("exit-code.tmp")) + "\n";
    script += "stty -a > " + shellQuoted(dir_.file("stty-after")) + " 2>&1\n";
    script += "mv " + shellQuoted(dir_.file("exit-code.tmp")) + " " + shellQuoted(dir_.file("exit-code")) + "\n";
    script += std::string("printf '\\n%s\\n' ") + kSessionEndedMarker + "\n";
    // Keeps the pane's process alive, so the last screen can still be captured.
    script += "exec sleep 86400\n";
    dir_.write("run.sh", script);

    int status = 0;
    // A detached session needs no terminal of the caller's, so -x and -y give its size. tmux
    // passes the command to a shell, hence the quoted path.
    std::string output = tmux({"-f", dir_.file("tmux.conf"), "new-session", "-d", "-s", kSessionName, "-x",
                               std::to_string(options.columns), "-y", std::to_string(options.rows),
                               "sh " + shellQuoted(dir_.file("run.sh"))},
                              &status);
    started_ = status == 0;
    if (!started_) startError_ = "tmux new-session failed: " + output;
}

TmuxSession::~TmuxSession() {
    // The server runs detached and would outlive the test program.
    if (started_) tmux({"kill-server"});
}

std::string TmuxSession::tmux(std::vector<std::string> args, int* status) {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    int result = runProgram(argv, &output);
    if (status) *status = result;
    return output;
}

// With -l the text is typed literally: Enter would be five letters, not the key.
void TmuxSession::sendText(std::string_view text) { tmux({"send-keys", "-t", kSessionName, "-l", std::string(text)}); }

void TmuxSession::sendKeys(std::initializer_list<std::string_view> names) {
    std::vector<std::string> args = {"send-keys", "-t", kSessionName};
    for (std::string_view name : names) args.emplace_back(name);
    tmux(args);
}

void TmuxSession::sendBytes(std::string_view bytes) {
    std::vector<std::string> args = {"send-keys", "-t", kSessionName, "-H"};
    static const char kHex[] = "0123456789abcdef";
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        // The high four bits pick the first digit and the low four the second, so 0x1B is sent as
        // 1b.
        args.push_back({kHex[b >> 4], kHex[b & 15]});
    }
    tmux(args);
}

void TmuxSession::paste(std::string_view text) {
    // The -- lets the text begin with a dash without being taken for an option.
    tmux({"set-buffer", "-b", "tavix-paste", "--", std::string(text)});
    // -p adds the bracketed paste markers if the program has asked for them, and -d deletes the
    // buffer afterwards.
    tmux({"paste-buffer", "-p", "-d", "-b", "tavix-paste", "-t", kSessionName});
}

std::string TmuxSession::capture(bool styled) {
    // -N keeps the blanks at the end of each row, which tmux would otherwise trim.
    std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", kSessionName};
    if (styled) args.push_back("-e");
    return tmux(args);
}

std::vector<std::string> TmuxSession::screen() {
    std::vector<std::string> rows;
    std::string text = capture(false);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        rows.push_back(text.substr(start, end - start));
        // After a final newline start equals the size, so no empty row is added.
        start = end + 1;
    }
    return rows;
}

// Rows and columns count from 1, and columns are characters, not bytes: col 3 with count 2 takes
// the characters at indexes 2 and 3. Whatever lies outside the screen is left out, so the result
// may be shorter than count.
std::string screenColumns(const std::vector<std::string>& screen, int row, int col, int count) {
    if (row < 1 || row > static_cast<int>(screen.size())) return "";
    std::vector<std::string> chars = characters(screen[static_cast<size_t>(row - 1)]);
    std::string result;
    for (int i = col - 1; i < col - 1 + count && i < static_cast<int>(chars.size()); ++i)
        if (i >= 0) result += chars[static_cast<size_t>(i)];
    return result;
}

std::string TmuxSession::text(int row, int col, int count) { return screenColumns(screen(), row, col, count); }

std::string TmuxSession::line(int row) {
    std::vector<std::string> rows = screen();
    if (row < 1 || row > static_cast<int>(rows.size())) return "";
    std::string text = rows[static_cast<size_t>(row - 1)];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Walks the styled capture with one current look, which escape sequences change and each character
// copies into its cell. The look carries on over row ends.
std::vector<std::vector<PaneCell>> TmuxSession::cells() {
    std::vector<std::vector<PaneCell>> rows(1);
    std::string text = capture(true);
    PaneCell look;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            rows.emplace_back();
            ++i;
        } else if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
            // A sequence that ends in another letter is skipped. For ESC [ 1;31 m the parameters
            // handed on are 1;31.
            if (end < text.size() && text[end] == 'm') applySgr(std::string_view(text).substr(i + 2, end - i - 2), look);
            i = end + 1;
        } else if (b == 0x1B) {
            i += 2;  // another escape: no cell
        } else {
            size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            PaneCell cell = look;
            cell.ch = text.substr(i, length);
            rows.back().push_back(cell);
            i += length;
        }
    }
    // The newline after the last row has opened one more, still empty.
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string TmuxSession::dump() {
    std::string out;
    for (const std::string& row : screen()) out += row + "|\n";
    return out;
}

// The condition is tested before the clock, so it gets one try even with a timeout of zero. A slow
// condition can carry the wait past the deadline.
bool TmuxSession::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Rows are joined by newlines in the capture, so a text broken over two rows is not found.
bool TmuxSession::contains(std::string_view needle) { return capture(false).find(needle) != std::string::npos; }

bool TmuxSession::waitForText(std::string_view needle, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return contains(needle); }, timeout);
}

// Returns the index of the first needle, in list order, that is on the screen, or -1 after the
// timeout. One capture serves a whole pass, so all needles are judged by the same screen.
int TmuxSession::waitForAnyText(const std::vector<std::string>& needles, std::chrono::milliseconds timeout) {
    int found = -1;
    waitUntil(
        [&] {
            std::string text = capture(false);
            for (size_t i = 0; i < needles.size(); ++i) {
                if (text.find(needles[i]) != std::string::npos) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// The script makes the file before it prints the marker; waiting for both means the pane has
// caught up as well.
bool TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
    return waitUntil([&] { return dir_.exists("exit-code") && contains(kSessionEndedMarker); }, timeout);
}

// Gives -1 as long as the script has not put the file in place.
int TmuxSession::exitCode() const {
    if (!dir_.exists("exit-code")) return -1;
    std::string text = readFile(dir_.file("exit-code"));
    if (text.empty()) return -1;
    return std::atoi(text.c_str());
}

std::string TmuxSession::sttyAfterExit() const { return readFile(dir_.file("stty-after")); }

std::string TmuxSession::paneFormat(std::string_view format) {
    // display-message ends its answer with a newline, which is trimmed below.
    std::string value = tmux({"display-message", "-p", "-t", kSessionName, std::string(format)});
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

void TmuxSession::resize(int columns, int rows) {
    tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

int TmuxSession::programPid() {
    std::string shell = paneFormat("#{pane_pid}");
    if (shell.empty()) return -1;
    std::string children = readFile("/proc/" + shell + "/task/" + shell + "/children");
    if (children.empty()) return -1;
    // The file lists process numbers separated by blanks; atoi takes the first.
    return std::atoi(children.c_str());
}

bool reachMainMenu(TmuxSession& session) {
    const std::string title = "Press any key to continue";
    const std::string readDialog = "Read Catalog from disk";
    const std::string newFile = "New File? (Y/N)";
    // The index serves as the state: 0 is the title, 1 the read dialog and 2 the main menu.
    int seen = session.waitForAnyText({title, readDialog, kMainMenuFirstLine});
    if (seen == 0) {
        session.sendKeys({"Space"});
        seen = session.waitForAnyText({readDialog, kMainMenuFirstLine});
        // This list lacks the title, so its indexes are one lower: 0 for the dialog becomes 1. A
        // timeout stays -1 and fails below.
        if (seen >= 0) ++seen;
    }
    if (seen == 1) {
        // The dialog's line editor empties the keyboard buffer before each
        // key, so a key that came too early is sent again.
        bool asked = false;
        for (int attempt = 0; attempt < 5 && !asked; ++attempt) {
            session.sendKeys({"Enter"});
            asked = session.waitForText(newFile, std::chrono::seconds(3));
        }
        if (!asked) return false;
        bool answered = false;
        for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
            session.sendText("Y");
            // The question leaving the screen is the sign that the answer was taken.
            answered = session.waitUntil([&] { return !session.contains(newFile); }, std::chrono::seconds(3));
        }
        if (!answered) return false;
        seen = 2;
    }
    if (seen != 2) return false;
    // After an answered question seen was set without a look at the screen, so the menu is awaited
    // here.
    return session.waitForText(kMainMenuFirstLine);
}

// Waits for each character to show before sending the next, so a lost one can be sent again in its
// place. The text must appear from row and col on.
bool typeIntoEditor(TmuxSession& session, std::string_view text, int row, int col) {
    // Character by character: a UTF-8 character is one key and one cell.
    std::vector<std::string> chars = characters(text);
    std::string shown;
    for (size_t i = 0; i < chars.size(); ++i) {
        shown += chars[i];
        bool ok = false;
        for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
            session.sendText(chars[i]);
            // Compares all that was typed so far: after a and b, the two cells from col on must
            // read ab.
            ok = session.waitUntil([&] { return session.text(row, col, static_cast<int>(i) + 1) == shown; },
                                   std::chrono::seconds(3));
        }
        if (!ok) return false;
    }
    return true;
}

// Sends the key before it first tests the condition, then up to four times more, three seconds
// apart. A slow screen can thus get the key twice.
bool sendKeyUntil(TmuxSession& session, std::string_view key, const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // One character is typed as text; anything longer is a tmux key name such as Escape.
        if (key.size() == 1)
            session.sendText(std::string(key));
        else
            session.sendKeys({key});
        if (session.waitUntil(condition, std::chrono::seconds(3))) return true;
    }
    return false;
}

// Leaves without saving: Escape brings up either the save question, answered with N, or the exit
// box at once.
bool quitFromMainMenu(TmuxSession& session) {
    const std::string saveQuestion = "catalog-- do you wish to save it to disk";
    const std::string exitBox = "EXIT TO DOS";
    if (!sendKeyUntil(session, "Escape", [&] { return session.contains(saveQuestion) || session.contains(exitBox); }))
        return false;
    if (session.contains(saveQuestion) &&
        !sendKeyUntil(session, "N", [&] { return session.contains(exitBox); }))
        return false;
    // Sent a single time; waitForExit tells whether it was taken.
    session.sendText("Y");
    return session.waitForExit();
}

// Success means that the dialog came and went; the file itself is not looked at.
bool writeOfferedCatalog(TmuxSession& session) {
    const std::string dialog = "Write Catalog to disk";
    return sendKeyUntil(session, "W", [&] { return session.contains(dialog); }) &&
           sendKeyUntil(session, "Enter", [&] { return !session.contains(dialog); });
}

bool readDriveA(TmuxSession& session, std::string_view label) {
    std::string shown(label);
    // The label is compared over 12 cells, so a shorter one is padded: WORK gets eight blanks. A
    // longer one is cut to 12.
    shown.resize(12, ' ');
    return sendKeyUntil(session, "U", [&] { return session.contains("Read disks into catalog"); }) &&
           sendKeyUntil(session, "A", [&] { return session.text(9, 29, 1) == "A"; }) &&
           sendKeyUntil(session, "Enter", [&] { return session.text(8, 29, 12) == shown; }) &&
           sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); });
}

bool writeComment(TmuxSession& session, std::string_view text) {
    // cursor_flag is 1 while the cursor is visible, which is taken here as the sign that the
    // comment editor is open.
    auto cursorShown = [&] { return session.paneFormat("#{cursor_flag}") == "1"; };
    return sendKeyUntil(session, "C", cursorShown) && typeIntoEditor(session, text, 11, 35) &&
           sendKeyUntil(session, "Enter", [&] { return !cursorShown(); });
}

// Unlike reachMainMenu, this expects Enter to lead straight to the menu and does not answer a
// question about a new file.
bool readOfferedCatalog(TmuxSession& session) {
    if (!session.waitForText("Press any key to continue")) return false;
    session.sendKeys({"Space"});
    if (!session.waitForText("Read Catalog from disk")) return false;
    return sendKeyUntil(session, "Enter", [&] { return session.contains(kMainMenuFirstLine); });
}
