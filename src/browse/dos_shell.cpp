#include "browse/dos_shell.h"

#include <vector>

#include "platform/term/console.h"
#include "platform/host/io_result.h"
#include "platform/host/process.h"
#include "screen/colors.h"
#include "screen/messages.h"
#include "screen/text_helpers.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

constexpr size_t kCommandLineMax = 255;
// Light red on black.
constexpr int16_t kBannerAttr = 12;
constexpr const char* kHostShell = "/bin/sh";

// Codes 129 to 167 in capitals; every other code but a to z stays itself.
constexpr int kFirstAccented = 129;
constexpr int kLastAccented = 167;
constexpr uint8_t kAccentedUpper[] = {
    154, 144, 65,  142, 65,  143, 128, 69,  69,  69,  73,  73,  73,   // 129-141
    142, 143, 144, 146, 146, 79,  153, 79,  85,  85,  89,  153, 154,  // 142-154
    155, 156, 157, 158, 159, 65,  73,  79,  85,  165, 165, 65,  79,   // 155-167
};
static_assert(sizeof kAccentedUpper == kLastAccented - kFirstAccented + 1);

// The words of a text, split at blanks.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

uint8_t envUpperCase(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    if (c >= kFirstAccented && c <= kLastAccented) return kAccentedUpper[c - kFirstAccented];
    return c;
}

std::string getEnvValue(std::string_view name) {
    if (name.empty()) return {};
    std::string key;
    for (char c : name) key += static_cast<char>(envUpperCase(static_cast<uint8_t>(c)));
    if (key.back() != '=') key += '=';
    for (const char* const* entry = environmentBlock(); entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (text.substr(0, key.size()) == key) return std::string(text.substr(key.size()));
    }
    return {};
}

std::string commandProcessor() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        std::string program = getEnvValue(name);
        if (!program.empty()) return program;
    }
    return kHostShell;
}

int ShellExec(std::string_view commandLine, bool viaProcessor) {
    std::string line = cutText(commandLine, kCommandLineMax);
    if (line.empty()) viaProcessor = true;
    std::string program;
    std::vector<std::string> args;
    if (viaProcessor) {
        program = commandProcessor();
        if (!line.empty()) args = {"-c", line};
    } else {
        args = wordsOf(line);
        if (args.empty()) return kDosFileNotFound;
        program = args.front();
        args.erase(args.begin());
    }
    return hostRunProgram(program, args);
}

// The processor is started with no parameters: it is interactive on its own,
// where a DOS processor had to be given "/C" and its own path to start a
// second, interactive one. Its first line goes on row 2, below the banner.
void dosShell() {
    uint8_t saved[kScreenRows * kScreenColumns * 2];
    saveRect(1, 1, kScreenRows, kScreenColumns, saved);
    setTextBackground(colorOf(kScreenBackground));
    setTextColor(colorOf(kScreenText));
    clearTextWindow();
    writeCentered(1, 1, kScreenColumns, kBannerAttr, "Type <EXIT> to return to Tavix");
    moveCursor(1, 2);
    cursorOn();
    int result = ShellExec("", true);
    if (result != 0) {
        writeText("Dos error #");
        writeTextNumber(result);
        writeTextLine();
    }
    restoreRect(1, 1, kScreenRows, kScreenColumns, saved);
    cursorOff();
}
