// A test folder as drive A:, with no cached listing left from before.
#pragma once

#include <string>

// Maps drive A: to `root` (and no other drive) and makes its top directory
// current; false when that failed.
bool mapFixtureDrive(const std::string& root);
