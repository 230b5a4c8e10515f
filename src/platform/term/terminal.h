// The ncursesw terminal backend: shows the cell memory at the terminal's
// top-left corner in code page 437 glyphs and the 16 PC colours, decodes the
// terminal's key sequences into DOS key codes, and restores the terminal on
// exit, hang-up and termination.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/term/console.h"

// Takes over the terminal on standard input and output; nullptr and a reason
// when there is no usable terminal.
std::unique_ptr<ConsoleBackend> startTerminalBackend(std::string& error);

// The notice shown while the terminal is smaller than the screen, as lines
// of at most `columns` characters broken between words ("80 x 25" kept
// whole), or a shorter form where `rows` do not hold those lines.
std::vector<std::string> tooSmallNoticeLines(int columns, int rows);
