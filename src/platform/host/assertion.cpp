#include "platform/host/assertion.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

void checkFailed(const char* condition, const char* what, const char* file, int line) {
    // One write, without the buffers of standard error (the program may be
    // in any state).
    std::string text = std::string(file) + ":" + std::to_string(line) + ": check failed: " + what + " (" +
                       condition + ")\n";
    ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(written);
    std::abort();
}
