// The ncursesw terminal backend: shows the cell memory at the terminal's
// top-left corner in code page 437 glyphs and the 16 PC colours, decodes the
// terminal's key sequences into DOS key codes, and restores the terminal on
// exit, hang-up and termination.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

// Takes over the terminal on standard input and output; nullptr and a reason
// when there is no usable terminal.
std::unique_ptr<ConsoleBackend> startTerminalBackend(std::string& error);
