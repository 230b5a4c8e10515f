// The command processor from the browse screen (key O): the screen is put
// aside, the processor runs on the terminal until the user types EXIT, and
// the screen comes back as it was. With it, starting a program and waiting
// for it, and reading the environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Key O of the browse screen.
void dosShell();

// Runs a program and waits for it. With `viaProcessor` set, or with an empty
// command line, the program is the command processor, given "-c" and the
// command line, or nothing (an interactive processor) for an empty one;
// otherwise the command line's first word names the program and its other
// words are its parameters. The command line is cut to 255 characters. The
// result is 0 when the program ran and ended, else the DOS code of the
// failed start (2: not found).
int ShellExec(std::string_view commandLine, bool viaProcessor);

// The command processor: the program COMSPEC names, else SHELL, else
// /bin/sh (an empty value counts as none).
std::string commandProcessor();

// The value of an environment variable, or empty. The name is upper-cased
// with envUpperCase and compared with the stored names as they stand, so a
// name stored in small letters is never found.
std::string getEnvValue(std::string_view name);
// The capital of a code page 437 character as DOS upper-cases names: a to z,
// and the accented small letters, to their capital where code page 437 has
// one and else to the letter without its accent.
uint8_t envUpperCase(uint8_t c);
