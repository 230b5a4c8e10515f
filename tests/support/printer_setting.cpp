/*
 * Saves an environment variable in the constructor and writes it back in the destructor.
 */
#include "support/printer_setting.h"

#include <cstdlib>

#include "platform/files/printer.h"

PrinterSetting::PrinterSetting() {
    // A variable set to an empty text is saved as such, and saved_ stays without a value when it
    // was unset.
    if (const char* value = std::getenv("TAVIX_PRINTER")) saved_ = value;
    unsetenv("TAVIX_PRINTER");
}

PrinterSetting::PrinterSetting(const std::string& value) : PrinterSetting() { set(value); }

PrinterSetting::~PrinterSetting() {
    endPrinterJob();
    setPrinterTimeoutMs(30000);
    if (saved_)
        setenv("TAVIX_PRINTER", saved_->c_str(), 1);
    else
        unsetenv("TAVIX_PRINTER");
}

void PrinterSetting::set(const std::string& value) { setenv("TAVIX_PRINTER", value.c_str(), 1); }
