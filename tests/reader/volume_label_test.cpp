#include "reader/volume_label.h"

#include <string>

#include "catalog/catalog_tree.h"
#include "platform/files/dos_drives.h"
#include "platform/files/host_names.h"
#include "reader/read_disks.h"
#include "screen/colors.h"
#include "screen/text_window.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace {

class VolumeLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetProgramState();
        newCatalog();
        unmapAllDrives();
        forgetHostListings();
        mapDrive('A', disk.path());
        ASSERT_TRUE(changeDirectory("A:\\"));
        pathMode = false;
        volume = newNode();
    }
    void TearDown() override { freeSubtree(volume); }
    TempDir disk;
    CatalogNode* volume = nullptr;
};

TEST_F(VolumeLabelTest, ReadLabelNamesTheVolumeAfterItsLabel) {
    struct Case {
        std::string file;
        std::string name;
    } cases[] = {
        {"BACKUP 89\n", "BACKUP 89:"},       // a blank inside stays
        {"ELEVENCHARS\n", "ELEVENCHARS:"},   // eleven characters give twelve
        {"WORK   \t\n", "WORK:"},            // trailing blanks and controls go
        {"  LEAD\n", "  LEAD:"},             // leading ones stay
        {"\n", ":"},
        {"lowercase l\n", "LOWERCASE L:"},  // in capitals, as a typed label
        {"Caf\xC3\xA9\n", "CAF\x82:"},       // a to z only, as upperCased does
        // A first erase mark would make the volume pass for an erased one
        // (hidden from the lists, dropped at the next erase); inside, it stays.
        {"\xC2\xBBOLD\xC2\xBB\n", "_OLD\xAF:"},
    };
    for (const Case& c : cases) {
        disk.write(".tavix-label", c.file);
        readLabel(volume);
        EXPECT_EQ(volume->name(), c.name) << c.file;
        EXPECT_EQ(volume->attr, 0x18);
        EXPECT_EQ(volume->date, 0);
        EXPECT_GT(volume->size, 0.0);
        EXPECT_FALSE(volume->hasText());
    }
    std::remove(disk.file(".tavix-label").c_str());
    readLabel(volume);
    EXPECT_EQ(volume->name(), ":");
}

TEST_F(VolumeLabelTest, InPathModeTheAssignedPathNamesTheVolumeAndTheSizeIsZero) {
    disk.write(".tavix-label", "WORK\n");
    pathMode = true;
    assignedPath = "C:\\UTIL";
    readLabel(volume);
    EXPECT_EQ(volume->name(), "C:\\UTIL:");
    EXPECT_EQ(volume->size, 0.0);
    // A name holds 12 characters: a path of 12 (the most the prompt takes)
    // loses its last character, never the colon that ends the volume name
    // (without it the volume's directories, WORK:\UTIL and so on, would
    // not be found by their volume).
    for (const char* path : {"C:\\UTIL\\TOOL", "C:\\VERYLONGPATH"}) {
        assignedPath = path;
        readLabel(volume);
        EXPECT_EQ(volume->name(), std::string(path).substr(0, 11) + ":") << path;
    }
}

TEST_F(VolumeLabelTest, AskLabelShowsTheCurrentLabelAndTakesATypedOne) {
    volume->setName("WORK:");
    typeKeys("new{Enter}n");
    EXPECT_TRUE(askLabel(volume));
    EXPECT_EQ(screenText(12, 13, 29), "Current volume label is WORK:");
    EXPECT_EQ(screenText(14, 41, 4), "NEW:");
    EXPECT_EQ(volume->name(), "NEW:");
    EXPECT_FALSE(disk.exists(".tavix-label"));
    // A typed label that begins with the erase mark gets "_" in its place.
    typeKeys("\xAF" "a{Enter}n");
    EXPECT_TRUE(askLabel(volume));
    EXPECT_EQ(volume->name(), "_A:");
    volume->setName("NEW:");
    // Esc in the editor: false, the name unchanged.
    typeKeys("other{Esc}");
    EXPECT_FALSE(askLabel(volume));
    EXPECT_EQ(volume->name(), "NEW:");
}

TEST_F(VolumeLabelTest, WriteLabelBlinksItsNoticeAndWritesTheLabelPart) {
    writeLabel("BACKUP 89:");
    EXPECT_EQ(screenText(16, 19, 27), "   Writing label to disk   ");
    EXPECT_EQ(attrAt(16, 22) & 0x80, 0x80);
    EXPECT_EQ(disk.read(".tavix-label"), "BACKUP 89\n");
    writeLabel("OTHER:");  // an existing label is replaced
    EXPECT_EQ(disk.read(".tavix-label"), "OTHER\n");
}

// A label that cannot be written is said so, in the program's message
// form; the key that dismisses it answers nothing else, and the volume
// keeps the name typed.
TEST_F(VolumeLabelTest, ALabelThatCannotBeWrittenIsReported) {
    TempDir elsewhere;
    ASSERT_EQ(symlink(elsewhere.file("target").c_str(), disk.file(".tavix-label").c_str()), 0);
    volume->setName(":");
    typeKeys("work{Enter}y{Esc}");
    EXPECT_TRUE(askLabel(volume));
    EXPECT_EQ(screenLine(23), std::string(33, ' ') + "ACCESS DENIED");
    EXPECT_EQ(screenLine(24), std::string(19, ' ') + " Correct and press any key to continue ...");
    EXPECT_FALSE(keyReady());  // the Esc dismissed the message and went no further
    EXPECT_EQ(volume->name(), "WORK:");
    EXPECT_FALSE(elsewhere.exists("target"));
}

TEST_F(VolumeLabelTest, GeneratedNamesFillTheGapsFirst) {
    for (const char* name : {"DISK1:", "DISK2:", "DISK4:", "DISK:", "DISK03:"}) {
        CatalogNode* v = newNode();
        v->setName(name);
        insertChild(v, catalogRoot);
    }
    volume->setName(":");
    typeKeys("{Enter}N");
    EXPECT_TRUE(askLabel(volume));
    EXPECT_EQ(volume->name(), "DISK3:");
}

}  // namespace
