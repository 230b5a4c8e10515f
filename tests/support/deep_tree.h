// Trees deeper than a host path can name (past PATH_MAX), built and removed
// by directory descriptors, so that the test itself never needs a long path.
#pragma once

#include <string>
#include <vector>

// Makes a chain of nested directories below `root`, one per name of `names`
// in order, each inside the one before; in the deepest, the files of
// `bottomFiles` (name, contents). False when the host refused a step.
bool makeDirectoryChain(const std::string& root, const std::vector<std::string>& names,
                        const std::vector<std::pair<std::string, std::string>>& bottomFiles = {});
// Removes everything below `root` and `root` itself, however deep, giving
// directories back their owner's permissions on the way; never follows a
// link.
void removeTree(const std::string& root);
