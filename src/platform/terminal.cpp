/*
 * Reports failure on every call, overwriting `error` and leaving the terminal untouched.
 */
#include "platform/terminal.h"

std::unique_ptr<ConsoleBackend> startTerminalBackend(std::string& error) {
    error = "the terminal backend is not built yet";
    return nullptr;
}
