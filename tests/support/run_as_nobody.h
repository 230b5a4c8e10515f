// Running a piece of a test as an unprivileged user: CI runs as root, which
// reads every directory, so the unreadable cases are reached in a child
// process that has dropped to the user nobody (65534). The child's result
// comes back through a pipe as text.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The text `body` returned in the child, or none when the child could not
// drop its privileges (the test should then skip). When the test does not
// run as root, the child runs as the user it is.
std::optional<std::string> runAsNobody(const std::function<std::string()>& body);

// Makes a fixture folder (and the folders above it inside the temporary
// directory) reachable by nobody.
void openToEveryone(const std::string& path);
