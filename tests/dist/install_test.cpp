// make install-files and make uninstall under a DESTDIR, and the Debian
// package that dist/make-deb makes of such a staged installation: run as a
// user runs them, on the program built with the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// make in the checkout with these variables, as if from a shell of its own
// (not as a sub-make of the make that runs the tests).
int runMake(const std::vector<std::string>& arguments, std::string* output) {
    // MAKEFLAGS would hand down the outer make's options and command-line variables, so a PREFIX
    // given there could change where these tests install.
    std::vector<std::string> argv = {"env", "-u", "MAKEFLAGS", "-u", "MAKELEVEL", "-u", "MFLAGS",
                                     "make", "-s", "-C", TAVIX_SOURCE_DIR};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, output);
}

// Paths are relative to root and sorted, because directory iteration has no fixed order and the
// tests compare whole lists. Directories are left out, so empty ones remaining after an uninstall
// do not count.
std::vector<std::string> filesUnder(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Reads the file's bytes unchanged. A file that cannot be opened gives an empty string.
std::string source(const std::string& relative) {
    std::ifstream in(std::string(TAVIX_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InstallTest, InstallPutsTheProgramItsManualAndItsCompletionAndUninstallRemovesExactlyThose) {
    struct Case {
        std::vector<std::string> prefix;
        std::string under;
    };
    // The first case passes no PREFIX and so checks the default one. The second part is the same
    // prefix without its leading slash, ready to be joined to a path below DESTDIR.
    const Case cases[] = {{{}, "usr/local"}, {{"PREFIX=/opt/tavix"}, "opt/tavix"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.under);
        TempDir dest;
        // A file of another owner in the same bin folder, which both install and uninstall must
        // leave alone.
        dest.write(c.under + "/bin/other", "someone else's");
        std::vector<std::string> args = {"install-files", "DESTDIR=" + dest.path(),
                                         std::string("INSTALL_BINARY=") + TAVIX_BINARY};
        args.insert(args.end(), c.prefix.begin(), c.prefix.end());
        std::string output;
        ASSERT_EQ(runMake(args, &output), 0) << output;
        // Compares the complete list, so one file too many fails as surely as one missing.
        EXPECT_EQ(filesUnder(dest.path()),
                  (std::vector<std::string>{c.under + "/bin/other", c.under + "/bin/tavix",
                                            c.under + "/share/bash-completion/completions/tavix",
                                            c.under + "/share/man/man1/tavix.1"}));
        struct stat st;
        ASSERT_EQ(stat(dest.file(c.under + "/bin/tavix").c_str(), &st), 0);
        // The mask drops the file type bits: a regular file's 0100755 becomes 0755.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_EQ(static_cast<uintmax_t>(st.st_size), fs::file_size(TAVIX_BINARY));
        EXPECT_EQ(dest.read(c.under + "/share/man/man1/tavix.1"), source("dist/tavix.1"));
        EXPECT_EQ(dest.read(c.under + "/share/bash-completion/completions/tavix"), source("dist/tavix.bash"));

        // Only the target changes, so uninstall works with the same DESTDIR and prefix as the
        // install before it.
        args[0] = "uninstall";
        ASSERT_EQ(runMake(args, &output), 0) << output;
        EXPECT_EQ(filesUnder(dest.path()), std::vector<std::string>{c.under + "/bin/other"});
    }
}

// Goes the whole way: a staged install under root, a package made from it, then its fields, its
// file list and the unpacked program itself.
TEST(InstallTest, TheDebianPackageHoldsTheFilesAndDependsOnTheLibrariesTheProgramLinks) {
    TempDir work;
    std::string output;
    ASSERT_EQ(runMake({"install-files", "DESTDIR=" + work.file("root"), "PREFIX=/usr",
                       std::string("INSTALL_BINARY=") + TAVIX_BINARY},
                      &output),
              0)
        << output;
    // With the folders named from where it runs, as make deb names them.
    ASSERT_EQ(runProgram({"sh", "-c",
                          "cd '" + work.path() + "' && '" + TAVIX_SOURCE_DIR + "/dist/make-deb' root " +
                              TAVIX_VERSION + " out"},
                         &output),
              0)
        << output;
    std::string arch;
    ASSERT_EQ(runProgram({"dpkg", "--print-architecture"}, &arch), 0);
    // Cuts the closing newline: in "amd64\n" the last other character is at 4, so the text is
    // erased from 5 on.
    arch.erase(arch.find_last_not_of('\n') + 1);
    const std::string package = work.file("out/tavix_" + std::string(TAVIX_VERSION) + "_" + arch + ".deb");
    // The script's whole output must be this one line, the full path, although it was given the
    // relative folder "out".
    EXPECT_EQ(output, package + "\n");

    // dpkg-deb ends the value with a newline, which is why the comparisons below carry one. Its
    // status is not checked here; a failed call shows as a value that does not match.
    auto field = [&](const char* name) {
        std::string value;
        runProgram({"dpkg-deb", "-f", package, name}, &value);
        return value;
    };
    EXPECT_EQ(field("Package"), "tavix\n");
    EXPECT_EQ(field("Version"), std::string(TAVIX_VERSION) + "\n");
    // The names are looked for as parts of the text, so version bounds, or a longer package name
    // such as libarchive13t64, pass too.
    std::string depends = field("Depends");
    for (const char* library : {"libarchive13", "libncursesw6", "libblkid1", "libc6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;

    // -x only unpacks the files into a folder, so nothing gets installed on the host.
    ASSERT_EQ(runProgram({"dpkg-deb", "-x", package, work.file("unpacked")}, &output), 0) << output;
    EXPECT_EQ(filesUnder(work.file("unpacked")),
              (std::vector<std::string>{"usr/bin/tavix", "usr/share/bash-completion/completions/tavix",
                                        "usr/share/doc/tavix/copyright", "usr/share/man/man1/tavix.1.gz"}));
    ASSERT_EQ(runProgram({work.file("unpacked/usr/bin/tavix"), "--version"}, &output), 0);
    // rfind from position 0 tests the beginning only, so more lines may follow the version.
    EXPECT_EQ(output.rfind("tavix " + std::string(TAVIX_VERSION) + "\n", 0), 0u) << output;
    ASSERT_EQ(runProgram({"sh", "-c", "gzip -dc '" + work.file("unpacked/usr/share/man/man1/tavix.1.gz") + "'"},
                         &output),
              0);
    // Unpacked again, the manual page must equal the one in the checkout byte for byte.
    EXPECT_EQ(output, source("dist/tavix.1"));
}

}  // namespace
