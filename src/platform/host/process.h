// Running another program: the program's environment block, and starting a
// program on the program's own terminal and waiting until it ends.
#pragma once

#include <string>
#include <vector>

// The program's environment: NAME=value strings as the host holds them, in
// their order, ended by a null pointer. Read it at once; setting a variable
// may move it.
const char* const* environmentBlock();

// Starts `program` (a path, or a name looked up on the PATH; an executable
// file that is no program runs as a shell script, as a shell would run it)
// with `args` after its name, on the program's standard input, output and
// error and with its environment, and waits until it ends. The result is 0
// when it ran and ended (whatever its exit status), else the DOS code of the
// failed start: 2 no such file, 3 a component of the path is no directory,
// 5 permission denied (or a directory), 8 no memory or no process for it.
//
// When standard input is the controlling terminal and this program is in its
// foreground, the child becomes a foreground job of its own, so that the
// terminal's interrupt, quit and stop keys reach the child and not this
// program; the terminal comes back to this program when the child ends. A
// child that stops is continued: this program stops with it when a shell
// with job control can continue them both, and the child goes on when this
// program does. The child gets none of the program's signal handlers nor
// descriptors beyond the first three, and starts with the default actions
// of the job control signals, SIGCHLD and SIGPIPE. The caller hands over
// the terminal's modes and screen.
int runForegroundProcess(const std::string& program, const std::vector<std::string>& args);
