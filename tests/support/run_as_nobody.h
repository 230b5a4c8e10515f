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

// The program built with the tests (TAVIX_BINARY), copied where nobody may
// run it: the build folder lies in the checkout, which may be in a folder
// only its owner may enter (a clone under /root, or in a `mktemp -d`
// folder). Copied once per test program, into a temporary folder opened to
// everyone, and removed at its end. None, with the reason in `whyNot`, when
// nobody cannot run the copy either, or there is no nobody to run it.
std::optional<std::string> programForNobody(std::string& whyNot);
