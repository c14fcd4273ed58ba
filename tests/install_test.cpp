// cmake --install into a prefix of the test's own: the programs, the manual pages (rendered by
// man as a user reads them) and the README.

#include "run_program.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The name serves both as the file name under bin and as the first word of the program's --version
// line.
struct installed_program {
    std::string name;
    std::string page;  // under share/man
};

// morvale-frames is expected from every build; morvale joins the list only if the build directory
// holds it. The list comes from the build and not from the prefix, so a program that was built but
// not installed fails the tests instead of dropping out of them.
std::vector<installed_program> programs()
{
    std::vector<installed_program> all = {{"morvale-frames", "man1/morvale-frames.1"}};
    if (fs::exists(MORVALE_BINARY_DIR "/morvale"))
        all.push_back({"morvale", "man6/morvale.6"});
    return all;
}

// The long options a help text lists.
std::set<std::string> long_options(const std::string &help)
{
    std::set<std::string> options;
    // The search resumes just past the two hyphens, and the set folds an option that the help
    // names twice into one entry.
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        // An option ends at the first character that is neither a lower-case letter nor a hyphen,
        // so "--name=FILE" yields "--name". The cast is needed because std::islower is undefined
        // for a negative char.
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        // A "--" with no lower-case letter or hyphen after it is not taken for an option.
        if (end > at + 2)
            options.insert(help.substr(at, end - at));
    }
    return options;
}

class Install : public ::testing::Test {
protected:
    // Installs once for the whole suite, and the tests only read the result. The status is not
    // checked here, so each test asserts it before looking into the prefix.
    static void SetUpTestSuite()
    {
        prefix = new std::string(make_scratch_directory());
        installed = new program_run(run_program({CMAKE_COMMAND, "--install", MORVALE_BINARY_DIR, "--prefix", *prefix}));
    }
    // The directory has to go before the string that holds its path is deleted.
    static void TearDownTestSuite()
    {
        fs::remove_all(*prefix);
        delete prefix;
        delete installed;
    }
    static std::string *prefix;
    static program_run *installed;
};

std::string *Install::prefix;
program_run *Install::installed;

TEST_F(Install, PutsTheProgramsPagesAndReadmeInPlace)
{
    ASSERT_EQ(installed->status, 0) << installed->out << installed->err;
    for (const installed_program &program : programs()) {
        SCOPED_TRACE(program.name);
        const std::string binary = *prefix + "/bin/" + program.name;
        EXPECT_EQ(access(binary.c_str(), X_OK), 0) << binary;
        const program_run version = run_program({binary, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out.rfind(program.name + " ", 0), 0u) << version.out;
        EXPECT_TRUE(fs::is_regular_file(*prefix + "/share/man/" + program.page));
    }
    EXPECT_EQ(read_whole_file(*prefix + "/share/doc/morvale/README.md"),
              read_whole_file(MORVALE_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(fs::is_regular_file(*prefix + "/share/doc/morvale/docs/morvale.webp"));  // the README's picture
    EXPECT_FALSE(fs::exists(*prefix + "/share/doc/morvale/docs/morvale.gif"));  // 2 MB that the WebP makes needless
    EXPECT_EQ(read_whole_file(*prefix + "/share/doc/morvale/LICENSE"),
              read_whole_file(MORVALE_SOURCE_DIR "/LICENSE"));
}

// The window program's page, desktop entry and icons come with it, and only with it: a build
// without the window (aarch64 here) installs none of them.
TEST_F(Install, PutsTheDesktopEntryAndIconsOnlyWithTheWindowProgram)
{
    ASSERT_EQ(installed->status, 0) << installed->err;
    const bool window = fs::exists(*prefix + "/bin/morvale");
    EXPECT_EQ(window, fs::exists(MORVALE_BINARY_DIR "/morvale"));
    const std::string entry = *prefix + "/share/applications/morvale.desktop";
    const std::string metainfo = *prefix + "/share/metainfo/org.example.morvale.metainfo.xml";
    EXPECT_EQ(fs::exists(*prefix + "/share/man/man6/morvale.6"), window);
    EXPECT_EQ(fs::exists(entry), window);
    EXPECT_EQ(fs::exists(metainfo), window);
    EXPECT_EQ(fs::exists(*prefix + "/share/icons"), window);
    if (!window)
        return;
    const program_run valid = run_program({DESKTOP_FILE_VALIDATE, entry});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");  // not even a hint
    const std::string text = read_whole_file(entry);
    EXPECT_NE(text.find("\nExec=morvale "), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=morvale\n"), std::string::npos) << text;
    // What software centres read: valid even to the pedantic, naming the entry above and the
    // version the program says it is.
    const program_run checked = run_program({APPSTREAMCLI, "validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    const std::string component = read_whole_file(metainfo);
    EXPECT_NE(component.find("<launchable type=\"desktop-id\">morvale.desktop</launchable>"),
              std::string::npos);
    const program_run version = run_program({*prefix + "/bin/morvale", "--version"});
    const std::string number = version.out.substr(8, version.out.find('\n') - 8);  // after "morvale "
    EXPECT_NE(component.find("<release version=\"" + number + "\""), std::string::npos) << number;
    for (unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::string icon = *prefix + "/share/icons/hicolor/" + name + "/apps/morvale.png";
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        EXPECT_TRUE(png_image_begin_read_from_file(&image, icon.c_str())) << icon << ": " << image.message;
        EXPECT_EQ(image.width, size) << icon;
        EXPECT_EQ(image.height, size) << icon;
        png_image_free(&image);
    }
}

// The screensaver module where xscreensaver runs its modules from, named as its description
// names it, and only with the window program, whose window host it draws through.
TEST_F(Install, PutsTheScreensaverModuleAndItsDescriptionWhereXscreensaverLooks)
{
    ASSERT_EQ(installed->status, 0) << installed->err;
    const std::string module = *prefix + "/libexec/xscreensaver/morvale";
    const std::string description = *prefix + "/share/xscreensaver/config/morvale.xml";
    const bool window = fs::exists(MORVALE_BINARY_DIR "/morvale");
    EXPECT_EQ(fs::exists(module), window);
    EXPECT_EQ(fs::exists(description), window);
    if (!window)
        return;
    const program_run version = run_program({module, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("morvale ", 0), 0u) << version.out;
    const std::string text = read_whole_file(description);
    EXPECT_NE(text.find("<screensaver name=\"morvale\" _label=\"Morvale\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<command arg=\"--root\"/>"), std::string::npos) << text;
}

// The Debian package's section, the window program's manual section and the desktop entry's
// and software-centre entry's categories all file it among the games.
TEST_F(Install, FilesTheWindowProgramAmongTheGamesEverywhere)
{
    ASSERT_EQ(installed->status, 0) << installed->err;
    EXPECT_NE(read_whole_file(MORVALE_SOURCE_DIR "/debian/control").find("\nSection: games\n"),
              std::string::npos);
    if (!fs::exists(*prefix + "/bin/morvale"))
        return;
    EXPECT_EQ(read_whole_file(*prefix + "/share/man/man6/morvale.6").rfind(".TH MORVALE 6 ", 0), 0u);
    EXPECT_NE(read_whole_file(*prefix + "/share/applications/morvale.desktop").find("\nCategories=Game;"),
              std::string::npos);
    EXPECT_NE(read_whole_file(*prefix + "/share/metainfo/org.example.morvale.metainfo.xml")
                  .find("<category>Game</category>"),
              std::string::npos);
}

// Each page renders without a warning from man and groff, and documents every option the
// program's --help lists.
TEST_F(Install, ManRendersEachPageWithEveryOption)
{
    ASSERT_EQ(installed->status, 0) << installed->err;
    setenv("MANWIDTH", "200", 1);  // no option broken across lines
    for (const installed_program &program : programs()) {
        SCOPED_TRACE(program.page);
        const program_run page = run_program({MAN_COMMAND, "--warnings", "-l", *prefix + "/share/man/" + program.page});
        EXPECT_EQ(page.status, 0);
        // Warnings go to the error stream, so it must be empty as well as the status zero.
        EXPECT_EQ(page.err, "");
        EXPECT_NE(page.out.find("NAME"), std::string::npos) << page.out;
        EXPECT_NE(page.out.find(program.name + " - "), std::string::npos) << page.out;
        EXPECT_NE(page.out.find("EXIT STATUS"), std::string::npos) << page.out;
        for (const char *said : {"COPYRIGHT", "Copyright (c) 2026 The Morvale authors", "MIT", "NO WARRANTY", "public domain"})
            EXPECT_NE(page.out.find(said), std::string::npos) << said << " not in the page";
        const program_run help = run_program({*prefix + "/bin/" + program.name, "--help"});
        ASSERT_EQ(help.status, 0);
        // With an empty set the loop below would pass without having checked anything.
        ASSERT_FALSE(long_options(help.out).empty());
        for (const std::string &option : long_options(help.out))
            EXPECT_NE(page.out.find(option), std::string::npos) << option << " not in the page";
    }
    unsetenv("MANWIDTH");
}

}  // namespace
