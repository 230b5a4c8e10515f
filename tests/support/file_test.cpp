/*
 * The order in SetUp matters: the state is reset before the buffer size is read and the drives
 * unmapped.
 */
#include "support/file_test.h"

#include <algorithm>
#include <filesystem>

#include "platform/files/dos_drives.h"
#include "platform/host/io_result.h"
#include "platform/files/text_file.h"
#include "support/harness.h"

void FolderTest::SetUp() {
    resetProgramState();
    // Read after the reset, so TearDown does not put back a size an earlier test left.
    savedBufferSize_ = textBufferSize();
    unmapAllDrives();
    setStartDirectory(dir.path());
}

void FolderTest::TearDown() {
    setTextBufferSize(savedBufferSize_);
    initDrives();
    takeIoResult();
}

std::vector<std::string> FolderTest::namesIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}
