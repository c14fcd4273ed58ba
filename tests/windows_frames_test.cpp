// The Windows build's frame tool, run under Wine, against this build: the same digests of the
// loop's frames, the same raw frames for the witness pairs, and PNG and GIF files that libpng
// and giflib read back as the frames this build draws; and the x87 in each kind of thread. The Wine prefix is made once for the
// whole run by the set-up test beside these (tests/CMakeLists.txt).

#include "decoded_images.h"
#include "headless_run.h"
#include "run_program.h"
#include "witness_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

const std::string this_tool = MORVALE_BINARY_DIR "/morvale-frames";
const std::string windows_tool = MORVALE_WINDOWS_BUILD "/morvale-frames.exe";

// Wine's drive Z: is the root of this file system.
std::string windows_path(const std::string &path)
{
    std::string converted = "Z:" + path;
    for (char &c : converted)
        if (c == '/')
            c = '\\';
    return converted;
}

program_run run_windows_tool(std::vector<std::string> arguments, int stdout_fd = -1,
                             const std::string &directory = "")
{
    setenv("WINEPREFIX", MORVALE_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    arguments.insert(arguments.begin(), {WINE_COMMAND, windows_tool});
    return run_program(arguments, stdout_fd, directory);
}

// Text mode on Windows ends the lines in CR LF.
std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines = lines_of(text);
    for (std::string &line : lines) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return lines;
}

std::vector<bytes> loop_frames;

void keep_frame(long, const unsigned char *pixels)
{
    loop_frames.emplace_back(pixels, pixels + 320 * 200);
}

const std::vector<bytes> &first_frames(long count)
{
    loop_frames.clear();
    EXPECT_TRUE(headless_run(count, keep_frame));
    return loop_frames;
}

// The frame as the writers enlarge it: each pixel `scale` times across, and each image row the
// frame row nearest its centre.
bytes enlarged(const bytes &frame, int scale, int rows)
{
    bytes image;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 320 * scale; ++x)
            image.push_back(frame[((2 * y + 1) * 200 / (2 * rows)) * 320 + x / scale]);
    return image;
}

std::vector<std::string> files_in(const std::string &directory)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Windows, FrameToolPrintsThisBuildsDigestsOfTheLoopFrames)
{
    const program_run mine = run_program({this_tool, "--count", "89", "--format", "sha256"});
    const program_run theirs = run_windows_tool({"--count", "89", "--format", "sha256"});
    ASSERT_EQ(mine.status, 0) << mine.err;
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    const std::vector<std::string> expected = lines_of(mine.out);
    const std::vector<std::string> lines = text_lines(theirs.out);
    ASSERT_EQ(expected.size(), 89u);
    ASSERT_EQ(lines.size(), expected.size());
    long same = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << "frame " << i;
        same += lines[i] == expected[i];
    }
    std::printf("windows: %ld of %zu digests of frames 0-88 the same as this build's\n", same, lines.size());
}

TEST(Windows, FrameToolWritesThisBuildsRawFramesForTheWitnessPairs)
{
    const std::string directory = make_scratch_directory();
    long same = 0;
    for (const witness_pair &pair : witness_pairs) {
        const std::vector<std::string> coefficients = {"--taper", hex_float(pair.taper), "--bend",
                                                       hex_float(pair.bend), "--format", "raw"};
        SCOPED_TRACE(coefficients[1] + " " + coefficients[3]);
        std::vector<std::string> arguments = coefficients;
        arguments.insert(arguments.begin(), this_tool);
        arguments.insert(arguments.end(), {"--out", directory});
        ASSERT_EQ(run_program(arguments).status, 0);
        const std::string expected = read_whole_file(directory + "/frame-000000.raw");
        arguments = coefficients;
        arguments.insert(arguments.end(), {"--out", windows_path(directory)});
        const program_run run = run_windows_tool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string frame = read_whole_file(directory + "/frame-000000.raw");
        ASSERT_EQ(expected.size(), 64000u);
        EXPECT_TRUE(frame == expected);
        same += frame == expected;
    }
    std::printf("windows: %ld of %zu witness pairs' raw frames the same as this build's\n", same,
                std::size(witness_pairs));
    fs::remove_all(directory);
}

// Written twice into the same folder: the second run replaces each file whole, and no
// temporary file is left beside them.
TEST(Windows, PngFramesReadBackAsTheFramesWithPaletteAndAspect)
{
    const std::vector<bytes> &frames = first_frames(3);
    struct shape {
        std::vector<std::string> options;
        int scale, rows;
        png_uint_32 x_per_unit, y_per_unit;
    };
    const shape shapes[] = {
        {{}, 1, 200, 6, 5},
        {{"--scale", "3", "--square-pixels"}, 3, 720, 1, 1},
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE("scale " + std::to_string(s.scale));
        const std::string directory = make_scratch_directory();
        std::vector<std::string> arguments = {"--count", "3", "--format", "png", "--out", windows_path(directory)};
        arguments.insert(arguments.end(), s.options.begin(), s.options.end());
        for (int run = 0; run < 2; ++run) {
            const program_run result = run_windows_tool(arguments);
            ASSERT_EQ(result.status, 0) << result.err;
        }
        EXPECT_EQ(files_in(directory),
                  (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png"}));
        for (int k = 0; k < 3; ++k) {
            const decoded_png image = decode_png(directory + "/frame-00000" + std::to_string(k) + ".png");
            EXPECT_EQ(image.width, 320u * s.scale);
            EXPECT_EQ(image.height, static_cast<png_uint_32>(s.rows));
            EXPECT_TRUE(is_program_palette(image.colours));
            EXPECT_EQ(image.x_per_unit, s.x_per_unit);
            EXPECT_EQ(image.y_per_unit, s.y_per_unit);
            EXPECT_EQ(image.unit, PNG_RESOLUTION_UNKNOWN);
            EXPECT_TRUE(image.pixels == enlarged(frames[k], s.scale, s.rows)) << "frame " << k;
        }
        fs::remove_all(directory);
    }
}

TEST(Windows, GifReadsBackAsTheSeamlessCycleLoopingForever)
{
    const std::vector<bytes> &frames = first_frames(89);
    const std::string directory = make_scratch_directory();
    const program_run run = run_windows_tool({"--format", "gif", "--out", windows_path(directory + "/cycle.gif")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(files_in(directory), std::vector<std::string>{"cycle.gif"});
    expect_seamless_cycle(directory + "/cycle.gif",
                          [&](int frame) { return std::string(frames[frame].begin(), frames[frame].end()); });
    fs::remove_all(directory);
}

// "-" is standard output there too, in binary, and no file of that name appears.
TEST(Windows, DashIsStandardOutput)
{
    const std::vector<bytes> &frames = first_frames(1);
    const std::string directory = make_scratch_directory();
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--out", "-"}, std::vector<std::string>{"--format", "gif", "--count", "1", "--out", "-"}}) {
        SCOPED_TRACE(arguments[1]);
        const program_run run = run_windows_tool(arguments, -1, directory);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(files_in(directory).empty());
        const std::string image = directory + "/image";
        std::FILE *file = std::fopen(image.c_str(), "wb");
        std::fwrite(run.out.data(), 1, run.out.size(), file);
        std::fclose(file);
        if (arguments[1] == "-") {
            EXPECT_TRUE(decode_png(image).pixels == frames[0]);
        } else {
            decoded_gif decoded;
            open_gif(decoded, image);
            ASSERT_EQ(decoded.gif->ImageCount, 1);
            const SavedImage &picture = decoded.gif->SavedImages[0];
            EXPECT_TRUE(bytes(picture.RasterBits, picture.RasterBits + 320 * 200) == frames[0]);
        }
        fs::remove(image);
    }
    fs::remove_all(directory);
}

TEST(Windows, FrameToolSaysWhyItCannotWrite)
{
    const std::string directory = make_scratch_directory();
    const program_run run =
        run_windows_tool({"--format", "gif", "--out", windows_path(directory + "/missing/cycle.gif")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
    fs::remove_all(directory);
}

// Windows has no SIGPIPE: the help says what a closed pipe does there instead, and it does so.
TEST(Windows, FrameToolEndsWithAMessageOnAClosedPipeAsItsHelpSays)
{
    const program_run help = run_windows_tool({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.find("SIGPIPE"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("A closed pipe is a write that could not be made: it\r\nends with status 1 and says so."),
              std::string::npos)
        << help.out;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const program_run run = run_windows_tool({"--format", "sha256", "--count", "3"}, ends[1]);
    close(ends[1]);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("morvale-frames: cannot write standard output: "), std::string::npos) << run.err;
}

// The window program reads its options with the Linux program's chooser, given the Windows
// host and help lines: no terminal there, and the same messages and statuses for mistakes.
TEST(Windows, ProgramsHelpTellsOfWindowsAndItsOptionErrorsAreTheChoosers)
{
    setenv("WINEPREFIX", MORVALE_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string program = MORVALE_WINDOWS_BUILD "/morvale.exe";
    const program_run help = run_program({WINE_COMMAND, program, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("--window      show it in a window (the only way on Windows)\r\n"), std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find("terminal"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("0xC000013A when Ctrl+C ends it."), std::string::npos) << help.out;
    // As Windows' own commands take it.
    const program_run windows_help = run_program({WINE_COMMAND, program, "/?"});
    EXPECT_EQ(windows_help.status, 0) << windows_help.err;
    EXPECT_EQ(windows_help.out, help.out);
    struct mistake {
        std::vector<std::string> options;
        std::string message;
    };
    const mistake mistakes[] = {
        {{"--terminal"}, "unknown option '--terminal'"},
        {{"--fps", "5000"}, "--fps takes 0 or a number of frames per second from 1 to 1000, not '5000'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--window", "extra"}, "unexpected argument 'extra'"},
    };
    for (const mistake &m : mistakes) {
        SCOPED_TRACE(m.options[0]);
        std::vector<std::string> arguments = {WINE_COMMAND, program};
        arguments.insert(arguments.end(), m.options.begin(), m.options.end());
        const program_run run = run_program(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "morvale: " + m.message + "\r\nTry 'morvale --help'.\r\n");
        EXPECT_EQ(run.out, "");
    }
}

// The main thread starts with the control word 0x037f (64-bit significands, round to nearest);
// a thread that CreateThread makes starts with Windows' 0x027f (53 bits) and draws another
// frame, until it loads 0x037f. The program draws on its main thread, with the AVX2 renderer
// here and the x87 one on processors without AVX2.
TEST(Windows, OnlyAThreadWith64BitPrecisionDrawsTheFrame)
{
    const program_run mine = run_program({this_tool, "--format", "sha256"});
    ASSERT_EQ(mine.status, 0) << mine.err;
    const std::string frame_0 = mine.out.substr(2, 64);
    const std::string probe = MORVALE_WINDOWS_BUILD "/x87-threads.exe";
    setenv("WINEPREFIX", MORVALE_WINE_PREFIX, 1);
    const program_run run = run_program({WINE_COMMAND, probe});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = text_lines(run.out);
    ASSERT_EQ(lines.size(), 4u + 89u) << run.out;
    EXPECT_EQ(lines[0], "long double 64 bits, the extended type");  // the x87's 80-bit format
    const std::string right = frame_0 + " " + frame_0;  // draw_frame's and the plain x87 loop's
    EXPECT_EQ(lines[1], "main 037f " + right);
    EXPECT_EQ(lines[2].substr(0, 12), "thread 027f ");
    EXPECT_EQ(lines[2].find(frame_0), std::string::npos) << "53 bits drew the 64-bit frame";
    EXPECT_EQ(lines[3], "thread-037f 037f " + right);
    std::printf("windows: %s\n", lines[2].substr(0, 11).c_str());

    // Frames 0-88 from the x87 renderer that processors without AVX2 take, on the main thread.
    const program_run digests = run_program({this_tool, "--count", "89", "--format", "sha256"});
    const std::vector<std::string> expected = lines_of(digests.out);
    ASSERT_EQ(expected.size(), 89u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[4 + i], "portable " + expected[i]);
}

// Single files that Windows runs as they are: Windows' own DLLs only, and the program of the
// window subsystem (no console from Explorer), the frame tool of the console's.
TEST(Windows, ProgramsNeedOnlyWindowsOwnDllsAndTheProgramNoConsole)
{
    struct expected {
        const char *program, *subsystem;
    };
    for (const expected &e : {expected{"morvale.exe", "(Windows GUI)"}, expected{"morvale-frames.exe", "(Windows CUI)"}}) {
        SCOPED_TRACE(e.program);
        const program_run dump = run_program({OBJDUMP_COMMAND, "-p", MORVALE_WINDOWS_BUILD "/" + std::string(e.program)});
        ASSERT_EQ(dump.status, 0) << dump.err;
        std::vector<std::string> dlls;
        std::string subsystem;
        for (const std::string &line : lines_of(dump.out)) {
            if (const size_t at = line.find("DLL Name: "); at != std::string::npos) {
                std::string dll = line.substr(at + 10);
                for (char &c : dll)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                dlls.push_back(dll);
            }
            if (line.starts_with("Subsystem"))
                subsystem = line.substr(line.find('('));
        }
        EXPECT_EQ(subsystem, e.subsystem);
        EXPECT_FALSE(dlls.empty());
        for (const std::string &dll : dlls)
            EXPECT_TRUE(dll == "kernel32.dll" || dll == "user32.dll" || dll == "gdi32.dll" || dll == "msvcrt.dll" ||
                        dll == "ole32.dll" || dll == "winmm.dll" || dll == "bcrypt.dll")
                << dll << " is not one of Windows' own";
        std::string listed;
        for (const std::string &dll : dlls)
            listed += " " + dll;
        std::printf("windows: %s imports%s\n", e.program, listed.c_str());
    }
}

// What Windows shows of each program, in its resources as objdump lists them: the face as its
// icon (RT_ICON 3 and its group, 14), version information (16) and the application manifest
// (24); the version's strings as windres reads them back, and the manifest's settings.
TEST(Windows, ProgramsCarryTheFaceTheirVersionAndLicenceAndTheirManifest)
{
    std::string windres = OBJDUMP_COMMAND;
    windres.replace(windres.rfind("objdump"), 7, "windres");
    setenv("WINEPREFIX", MORVALE_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    const program_run version = run_program({WINE_COMMAND, MORVALE_WINDOWS_BUILD "/morvale.exe", "--version"});
    ASSERT_EQ(version.status, 0) << version.err;
    const std::string number = version.out.substr(8, version.out.find('\r') - 8);  // "morvale 1.0.0"
    for (const char *program : {"morvale.exe", "morvale-frames.exe"}) {
        SCOPED_TRACE(program);
        const std::string path = MORVALE_WINDOWS_BUILD "/" + std::string(program);
        const program_run dump = run_program({OBJDUMP_COMMAND, "-p", path});
        ASSERT_EQ(dump.status, 0) << dump.err;
        std::vector<unsigned> types;  // the entries of the resource directory's first level
        bool in_resources = false;
        for (const std::string &line : lines_of(dump.out)) {
            in_resources = in_resources || line.starts_with("The .rsrc Resource Directory");
            unsigned type = 0;
            if (in_resources && line.size() > 6 && line.substr(3, 3) == "   " && line[6] != ' ' &&
                std::sscanf(line.c_str() + 6, "Entry: ID: %x", &type) == 1)
                types.push_back(type);
        }
        for (unsigned type : {3u, 14u, 16u, 24u})
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "no resource of type " << type;

        const program_run rc = run_program({windres, "-i", path, "-O", "rc"});
        ASSERT_EQ(rc.status, 0) << rc.err;
        const std::vector<std::string> values = {
            "VALUE \"ProductName\", \"Morvale\"", "VALUE \"FileVersion\", \"" + number + "\"",
            "VALUE \"OriginalFilename\", \"" + std::string(program) + "\"",
            "VALUE \"LegalCopyright\", \"Copyright (c) 2026 The Morvale authors. MIT licence.\""};
        for (const std::string &value : values)
            EXPECT_NE(rc.out.find(value), std::string::npos) << value << " is not in\n" << rc.out.substr(0, 3000);
        const std::string contents = read_whole_file(path);
        const std::string settings = "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">";
        const std::vector<std::string> manifest = {
            "<dpiAwareness " + settings + "PerMonitorV2", "<longPathAware " + settings + "true<",
            "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""};
        for (const std::string &setting : manifest)
            EXPECT_NE(contents.find(setting), std::string::npos) << "the manifest lacks " << setting;
    }
}

// The screensaver's arguments as Windows writes them (either case, - or /, the window after a
// space or a colon), and its messages for others; /p with a window that does not exist cannot
// start. Wine shows no preview's child window, so /p is tested this far.
TEST(Windows, ScreensaverTakesWindowsArgumentsAndSaysWhatItTakes)
{
    setenv("WINEPREFIX", MORVALE_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string takes = "\r\nIt takes /s (full screen), /p HWND (the preview) or /c (its settings).\r\n";
    struct mistake {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const mistake mistakes[] = {
        {{"/p"}, 2, "morvale.scr: /p needs the preview window's number" + takes},
        {{"/p:abc"}, 2, "morvale.scr: /p takes the preview window's number, not 'abc'" + takes},
        {{"-P", "12x"}, 2, "morvale.scr: /p takes the preview window's number, not '12x'" + takes},
        {{"/x"}, 2, "morvale.scr: unexpected argument '/x'" + takes},
        {{"/S", "extra"}, 2, "morvale.scr: unexpected argument 'extra'" + takes},
        {{"/c:0x12"}, 2, "morvale.scr: /c takes the settings' owner window, not '0x12'" + takes},
        {{"/p", "123456789"}, 1, "morvale: cannot find the preview window: "},
        {{"/P:123456789"}, 1, "morvale: cannot find the preview window: "},
    };
    for (const mistake &m : mistakes) {
        SCOPED_TRACE(m.arguments[0]);
        std::vector<std::string> command = {WINE_COMMAND, MORVALE_WINDOWS_BUILD "/morvale.scr"};
        command.insert(command.end(), m.arguments.begin(), m.arguments.end());
        const program_run run = run_program(command);
        EXPECT_EQ(run.status, m.status);
        EXPECT_EQ(run.err.substr(0, m.message.size()), m.message);
        EXPECT_EQ(run.out, "");
    }
}
