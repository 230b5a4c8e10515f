/*
 * Remembers the variable's earlier value and restores it through the same set that changes it.
 */
#include "support/env_setting.h"

#include <cstdlib>

EnvSetting::EnvSetting(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Left empty when the variable did not exist, so the destructor unsets it.
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    set(value);
}

EnvSetting::~EnvSetting() { set(saved_); }

void EnvSetting::set(const std::optional<std::string>& value) {
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}
