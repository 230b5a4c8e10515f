// A test whose current directory is a fresh temporary folder on no drive,
// with the text-file buffer size and the drive table put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Every name in the folder, sorted: to see that no new file was left behind.
    std::vector<std::string> namesIn(const std::string& folder) const;

    TempDir dir;

private:
    size_t savedBufferSize_ = 0;
};
