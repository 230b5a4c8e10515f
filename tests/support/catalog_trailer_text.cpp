/*
 * Builds the trailer in two stages, because the end line's checksum covers the header and record
 * lines.
 */
#include "support/catalog_trailer_text.h"

#include "platform/files/text_file.h"

std::string catalogTrailer(const std::string& before, int nodeLines, const std::vector<std::string>& records) {
    std::string lines = "TAVIX-TRAILER 1 " + std::to_string(nodeLines) + " " + std::to_string(textChecksumOf(before)) +
                        "\r\n";
    for (const std::string& record : records) lines += record + "\r\n";
    // The mark line is not part of that checksum.
    return "\x1A\r\n" + lines + "E " + std::to_string(records.size()) + " " + std::to_string(textChecksumOf(lines)) +
           "\r\n";
}
