// The subcommands of the program, for a shell prompt or a script: `tavix
// find`, `tavix list` and `tavix read`. Their parameters, their --help texts
// and the dispatch to catalog_query.h and read_command.h. The screen stays
// what `tavix [CATALOG]` starts.
#pragma once

// Whether the first parameter names a subcommand.
bool isSubcommand(int argc, char** argv);
// Runs the subcommand named by the first parameter; the exit status: 0 when
// something was found (or done), 1 when nothing was found, 2 on an error
// (its message on standard error).
int runSubcommand(int argc, char** argv);
