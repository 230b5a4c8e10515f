// An environment variable for the length of a scope: set to a value, or
// unset, on construction, and put back as it was when the object goes.
#pragma once

#include <optional>
#include <string>

class EnvSetting {
public:
    EnvSetting(std::string name, const std::optional<std::string>& value);
    ~EnvSetting();
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

    void set(const std::optional<std::string>& value);

private:
    std::string name_;
    std::optional<std::string> saved_;
};
