// TAVIX_PRINTER for the time of a test: set (or unset) on construction,
// put back, with the printer job ended and the time-out restored, when the
// object goes.
#pragma once

#include <optional>
#include <string>

class PrinterSetting {
public:
    // Unset: no printer unless lp is found on the PATH.
    PrinterSetting();
    explicit PrinterSetting(const std::string& value);
    ~PrinterSetting();
    PrinterSetting(const PrinterSetting&) = delete;
    PrinterSetting& operator=(const PrinterSetting&) = delete;

    void set(const std::string& value);

private:
    std::optional<std::string> saved_;
};
