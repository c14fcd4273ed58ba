// morvale-frames as it is used: the real binary, its files read back, PNGs decoded again with
// libpng, digests from libcrypto, frames compared with the loop run here on the headless host.

#include "decoded_images.h"
#include "image/colour.h"
#include "morvale.h"
#include "picture/picture.h"
#include "headless_run.h"
#include "run_program.h"
#include "warp/draw_frame.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

// Runs the frame tool as a child process with many argument lists and checks its exit status, both
// output streams and the files it leaves. Expected frames and coefficients come from drawing in
// this process: run_loop fills two shared vectors through keep_frame, while frame_for sets the
// global coefficients and draws once. A test therefore has to call run_loop before it indexes
// those vectors, and each new call replaces their contents. The fixture gives every test a fresh
// scratch directory, which is also the tool's working directory, so relative output names land
// there and files_written can show exactly what was left.
static const std::string tool = MORVALE_BINARY_DIR "/morvale-frames";

// Frames 0..n-1 as the loop draws them, with the coefficients each was drawn with.
static std::vector<bytes> loop_frames;
// Indexed by frame number like loop_frames; keep_frame adds to both together, so the two stay the
// same length.
static std::vector<std::string> loop_coefficients;

// Ignores the frame number it is handed: the position in the vectors stands for it, which holds as
// long as the run reports its frames in order from 0.
static void keep_frame(long, const unsigned char *pixels)
{
    // Copies the 64000 bytes, one per pixel, so that a later frame drawn into the same memory
    // cannot change what was kept.
    loop_frames.emplace_back(pixels, pixels + 320 * 200);
    char text[64];
    // %a prints the exact value in hexadecimal, and widening a float to double loses nothing, so
    // equal text means equal coefficients. Two such numbers and a space fit easily in 64
    // characters.
    std::snprintf(text, sizeof text, "%a %a", static_cast<double>(taper), static_cast<double>(bend));
    loop_coefficients.push_back(text);
}

// Returns void because ASSERT_TRUE leaves the function it stands in with a plain return. Clearing
// first keeps frame numbers and vector indices equal when a test calls this again.
static void run_loop(long frames)
{
    loop_frames.clear();
    loop_coefficients.clear();
    ASSERT_TRUE(headless_run(frames, keep_frame));
}

// Draws a single frame without the loop, for coefficients the loop need not reach. It leaves taper
// and bend at the chosen values and hands back a copy of the screen, so several results can be
// held side by side although each call draws over the last. The video is started before the
// coefficients are set and the frame is drawn.
static bytes frame_for(float chosen_taper, float chosen_bend)
{
    EXPECT_TRUE(video_start());
    taper = chosen_taper;
    bend = chosen_bend;
    draw_frame();
    return bytes(screen, screen + 320 * 200);
}

// Builds unsigned bytes from a string of char, so a byte that char holds as -1 becomes 255 and
// compares equal to the frame data.
static bytes file_bytes(const std::string &path)
{
    const std::string text = read_whole_file(path);
    return bytes(text.begin(), text.end());
}

// Computes the digest with libcrypto, independently of the tool, as lowercase hex with leading
// zeros. SHA-256 fills 32 bytes of the larger buffer, so the result has 64 digits; the loop
// follows the length that was returned, not the buffer's size.
static std::string sha256_hex(const bytes &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// GoogleTest constructs a new object of this class for each test, so each starts in an empty
// directory of its own and none sees another's files.
class FramesTool : public ::testing::Test {
protected:
    // Deletes the directory with all that is in it. Anything that would hinder that, such as a
    // mounted file system, must be undone before the test body ends.
    void TearDown() override { fs::remove_all(scratch); }

    // Runs the tool inside the scratch directory. With stdout_fd at -1 its standard output is
    // captured in the result's out; otherwise it goes to that descriptor, which the caller still
    // owns and closes.
    program_run frames(const std::vector<std::string> &arguments, int stdout_fd = -1)
    {
        std::vector<std::string> command = {tool};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program(command, stdout_fd, scratch);
    }

    // Lists names, not paths, of everything directly in the scratch directory: links, directories
    // and dot files count too, so a forgotten temporary file shows up. Subdirectories are not
    // entered.
    std::vector<std::string> files_written() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(scratch))
            names.push_back(entry.path().filename());
        // Directory order is unspecified; sorting lets tests compare with a fixed list, which must
        // then be in sorted order itself.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Created by the initialiser, before any test body runs, so a test can use the path at once.
    std::string scratch = make_scratch_directory();
};

// Status 2 is for a command line that makes no sense, as against 1 for output that cannot be
// written. The checks also demand that the refusal comes before anything is produced.
TEST_F(FramesTool, BadInvocationsExitWithStatus2AndWriteNothing)
{
    // Numbers must be whole and in range: "3x", " 4" and "1e3" are refused, and the twenty nines
    // exceed what 64 bits can hold. Scale is tried just outside its range, at 0 and 17. Other rows
    // pair options that exclude each other, or give one coefficient without its partner.
    const std::vector<std::vector<std::string>> invocations = {
        {"--bogus"},
        {"frames"},
        {"--count"},
        {"--count", "0"},
        {"--count", "-1"},
        {"--count", "3x"},
        {"--count", ""},
        {"--count", "99999999999999999999"},
        {"--from", "-2"},
        {"--from", "1e3"},
        {"--from", " 4"},
        {"--scale", "0"},
        {"--scale", "17"},
        {"--format", "gif"},
        {"--format", "raw", "--scale", "2"},
        {"--format", "sha256", "--out", "."},
        {"--taper", "0.001"},
        {"--bend", "0.001"},
        {"--taper", "abc", "--bend", "0"},
        {"--taper", "0.001", "--bend", "inf"},
        {"--taper", "nan", "--bend", "0"},
        {"--taper", "1e9", "--bend", "0"},
        {"--taper", "0", "--bend", "0", "--count", "2"},
        {"--coefficients", "--format", "raw"},
        {"--coefficients", "--taper", "0", "--bend", "0"},
        {"--texture", "t", "--count", "2"},
        {"--from=-2"},
        {"--count="},
        {"--scale"},
        {"--coefficients=yes"},
        {"-x"},
        {"--format", "raw", "--square-pixels"},
        {"--coefficients", "--square-pixels"},
        {"--format", "raw", "--out", "-"},
        {"--count", "2", "--out", "-"},
    };
    for (const std::vector<std::string> &arguments : invocations) {
        // Brackets make an empty argument visible in a failure: --count with "" is shown as
        // [--count] [].
        std::string shown;
        for (const std::string &argument : arguments)
            shown += "[" + argument + "] ";
        SCOPED_TRACE(shown);
        const program_run result = frames(arguments);
        EXPECT_EQ(result.status, 2);
        // One line that says what is wrong, then where to look.
        const size_t line_end = result.err.find('\n');
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the whole text.
        EXPECT_EQ(result.err.rfind("morvale-frames: ", 0), 0u) << result.err;
        // Everything after the first newline must be exactly the hint, which limits the complaint
        // to one line. Without a newline, npos + 1 wraps to 0 and the whole text is compared,
        // which then fails because of the prefix demanded above.
        EXPECT_EQ(result.err.substr(line_end + 1), "Try 'morvale-frames --help'.\n") << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(files_written().empty());
    }
}

// Only the beginnings are fixed, so the help's wording and the version number can change without
// touching this test.
TEST_F(FramesTool, HelpAndVersionGoToStandardOutput)
{
    program_run result = frames({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Usage: morvale-frames", 0), 0u) << result.out;
    result = frames({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("morvale-frames ", 0), 0u) << result.out;
}

// One output that cannot be written. When stdout_to is set, that path is opened by the test and
// passed to the tool as its standard output; /dev/full opens normally and then fails each write
// with ENOSPC.
struct unwritable_case {
    const char *what;
    std::vector<std::string> arguments;  // "@" stands for the scratch directory
    const char *stdout_to;               // nullptr or "/dev/full"
    std::string named;                   // what the message must name ("@" as above)
    int error;                           // the errno it must give, 0 for any
};

TEST_F(FramesTool, UnwritableOutputsAreNamedWithStatus1)
{
    // An empty ordinary file, for the cases that use a file where a directory is needed; going
    // through it gives ENOTDIR.
    std::fclose(std::fopen((scratch + "/plain").c_str(), "w"));
    // The errno tells the cases apart: several frames into two.png give ENOENT because nothing has
    // that name, while into plain they give ENOTDIR because a file does. The /proc cases check the
    // name alone, with 0 for the error.
    const std::vector<unwritable_case> cases = {
        {"missing directory", {"--out", "@/missing"}, nullptr, "@/missing/frame-000000.png", ENOENT},
        {"a file for a directory", {"--format", "raw", "--out", "@/plain"}, nullptr, "@/plain/frame-000000.raw",
         ENOTDIR},
        {"a png file for many frames", {"--count", "2", "--out", "@/two.png"}, nullptr, "2 frames into @/two.png",
         ENOENT},
        {"raw frames into a file", {"--format", "raw", "--count", "3", "--out", "@/plain"}, nullptr,
         "3 frames into @/plain", ENOTDIR},
        {"gif to a full standard output", {"--format", "gif", "--out", "-"}, "/dev/full", "standard output", ENOSPC},
        {"no file can be made in it", {"--format", "raw", "--out", "/proc"}, nullptr, "/proc/frame-000000.raw", 0},
        {"png in no-file directory", {"--from", "2", "--out", "/proc"}, nullptr, "/proc/frame-000002.png", 0},
        {"texture to a full disk", {"--texture", "/dev/full"}, nullptr, "/dev/full", ENOSPC},
        {"palette to a full disk", {"--palette", "/dev/full"}, nullptr, "/dev/full", ENOSPC},
        {"texture in a missing directory", {"--texture", "@/missing/t"}, nullptr, "@/missing/t", ENOENT},
        {"digests to a full disk", {"--format", "sha256"}, "/dev/full", "standard output", ENOSPC},
        {"coefficients to a full disk", {"--coefficients"}, "/dev/full", "standard output", ENOSPC},
    };
    // Replaces the first "@" only, which is enough as no text in this table has more than one. It
    // takes its argument by value, so the table stays as written.
    const auto place = [&](std::string text) {
        const size_t at = text.find('@');
        if (at != std::string::npos)
            text.replace(at, 1, scratch);
        return text;
    };
    for (const unwritable_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        for (const std::string &argument : c.arguments)
            arguments.push_back(place(argument));
        // Opened anew for each case and closed after the run; -1 leaves standard output captured.
        const int fd = c.stdout_to ? open(c.stdout_to, O_WRONLY) : -1;
        const program_run result = frames(arguments, fd);
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot write " + place(c.named)), std::string::npos) << result.err;
        // The expected name itself tells which cases are about several frames, and those must also
        // explain that a directory is needed.
        if (place(c.named).find(" frames into ") != std::string::npos) {
            EXPECT_NE(result.err.find("several frames need a directory"), std::string::npos) << result.err;
        }
        if (c.error) {
            EXPECT_NE(result.err.find(std::strerror(c.error)), std::string::npos) << result.err;
        }
    }
}

// Where standard output goes in the table below: captured, a file written before and after the
// tool (as `{ echo; morvale-frames; echo; } > file`), a file opened to append, or a terminal.
enum output_kind { captured_output, file_between, file_appended, terminal_output };

// One kind of output name with what must result. In links, the second string decides what is made:
// "" an empty file, "/" a directory, anything else a symbolic link with that target. The links are
// made in the order given.
struct target_case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::vector<std::string> arguments;                      // "@" stands for the scratch directory
    output_kind output;
    int status;
    std::string message;                 // part of standard error; "" where it says nothing
    std::string written, expected;       // a file that must hold `expected` afterwards ("" for none)
};

// Reads what the tool writes to a descriptor until it is closed, beside the run.
struct reader {
    std::string text;
    std::thread thread;
    // The thread takes over the descriptor and closes it. Reading ends at end of file or on an
    // error, which is how a pseudo-terminal's master reports that the other side is closed. The
    // thread writes into this object, so the object must stay in place until finish has returned.
    void start(int descriptor)
    {
        thread = std::thread([this, descriptor] {
            char buffer[4096];
            ssize_t count;
            while ((count = read(descriptor, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<size_t>(count));
            close(descriptor);
        });
    }
    // The text may be looked at only after the join, since the thread appends to it until then.
    // The joinable test makes a second call, or a call on a reader never started, harmless.
    std::string finish()
    {
        if (thread.joinable())
            thread.join();
        return text;
    }
};

// Every kind of name an image may be given: a descriptor's name is written where that descriptor
// stands, a device or a pipe in place, a link through to the file it names (whole, the link
// kept), and nothing else is left beside them.
TEST_F(FramesTool, EachOutputTargetIsWrittenAsItShouldBe)
{
    // The expected bytes come from the tool itself, written to ordinary files, so the cases below
    // check where an image goes and not what is in it. A separate directory keeps these files out
    // of files_written.
    const std::string reference = make_scratch_directory();
    ASSERT_EQ(run_program({tool, "--out", reference + "/a.png"}).status, 0);
    ASSERT_EQ(run_program({tool, "--format", "gif", "--count", "2", "--out", reference + "/a.gif"}).status, 0);
    const std::string png = read_whole_file(reference + "/a.png"), gif = read_whole_file(reference + "/a.gif");
    const std::string picture(reinterpret_cast<const char *>(texture), sizeof texture);
    fs::remove_all(reference);
    // A PNG file starts with one non-text byte followed by these three letters. Checking them
    // ensures that the later comparisons are not made against an empty or wrong reference.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    // A temporary file named by adding anything to this name would exceed the limit, so the case
    // also covers how such a name is chosen.
    const std::string long_name = std::string(251, 'n') + ".png";  // 255 bytes, as long as a name may be
    const std::string gif_options[] = {"--format", "gif", "--count", "2"};
    const auto gif_to = [&](const std::string &out) {
        return std::vector<std::string>{gif_options[0], gif_options[1], gif_options[2], gif_options[3], "--out", out};
    };
    // The file_between cases prove that output starts at the descriptor's current offset: HEADER
    // and its newline take 7 bytes, so the image must begin at offset 7 and the trailer directly
    // after it. Reopening the file by name and truncating it would lose the header. In the
    // appended case the earlier text must survive in the same way.
    const std::vector<target_case> cases = {
        {"/dev/stdout between other output", {}, {"--out", "/dev/stdout"}, file_between, 0, "", "out.bin",
         "HEADER\n" + png + "TRAILER\n"},
        {"/dev/fd/1 appended to", {}, {"--out", "/dev/fd/1"}, file_appended, 0, "", "out.bin", "earlier\n" + png},
        {"/proc/self/fd/1 for a gif", {}, gif_to("/proc/self/fd/1"), file_between, 0, "", "out.bin",
         "HEADER\n" + gif + "TRAILER\n"},
        {"- for a gif", {}, gif_to("-"), file_between, 0, "", "out.bin", "HEADER\n" + gif + "TRAILER\n"},
        {"a descriptor that is not open", {}, {"--out", "/dev/fd/9"}, captured_output, 1,
         "cannot write /dev/fd/9: " + std::string(std::strerror(EBADF)), "", ""},
        {"/dev/null", {}, {"--texture", "/dev/null"}, captured_output, 0, "", "", ""},
        {"a pipe", {}, {"--out", "@/fifo"}, captured_output, 0, "", "fifo", png},
        {"a link to nothing yet", {{"link", "made.png"}}, {"--out", "@/link"}, captured_output, 0, "", "made.png", png},
        {"a link to nothing yet, gif", {{"link", "made.gif"}}, gif_to("@/link"), captured_output, 0, "", "made.gif",
         gif},
        {"a link to nothing yet, texture", {{"link", "made.raw"}}, {"--texture", "@/link"}, captured_output, 0, "",
         "made.raw", picture},
        {"links to a link to a file", {{"first", "second"}, {"second", "old.png"}, {"old.png", ""}},
         {"--out", "@/first"}, captured_output, 0, "", "old.png", png},
        {"a link into a missing directory", {{"link", "missing/made.png"}}, {"--out", "@/link"}, captured_output, 1,
         "cannot write @/link: " + std::string(std::strerror(ENOENT)), "", ""},
        {"links in a loop", {{"a.png", "b.png"}, {"b.png", "a.png"}}, {"--out", "@/a.png"}, captured_output, 1,
         "cannot write @/a.png: " + std::string(std::strerror(ELOOP)), "", ""},
        {"a directory for a gif", {{"directory", "/"}}, gif_to("@/directory/"), captured_output, 1,
         std::strerror(EISDIR), "", ""},
        {"a name as long as a name may be", {}, {"--out", long_name}, captured_output, 0, "", long_name, png},
        {"a terminal", {}, {"--out", "-"}, terminal_output, 1,
         "standard output is a terminal: no image is written there; send it to a file or a pipe, or add --force", "", ""},
        {"a terminal, forced", {}, {"--out", "-", "--force"}, terminal_output, 0, "", "", png},
    };
    // Replaces every "@", in arguments and in messages. The search starts from the front each
    // time, so the scratch path must not contain that character itself.
    const auto place = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, scratch);
        return text;
    };
    for (const target_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases reuse names such as link and a.png, so each begins with an empty directory.
        fs::remove_all(scratch);
        fs::create_directory(scratch);
        // Collects the names expected in the directory after the run: what the case sets up here,
        // plus the file it says is written.
        std::vector<std::string> before;
        for (const auto &[name, target] : c.links) {
            if (target.empty())
                std::fclose(std::fopen((scratch + "/" + name).c_str(), "w"));
            else if (target == "/")
                fs::create_directory(scratch + "/" + name);
            else
                fs::create_symlink(target, scratch + "/" + name);
            before.push_back(name);
        }
        // Declared inside the loop so that each case has fresh text. A started thread has to be
        // joined before its reader goes out of scope, or the program is terminated.
        reader fifo, terminal;
        if (c.written == "fifo") {
            ASSERT_EQ(mkfifo((scratch + "/fifo").c_str(), 0600), 0);
            before.push_back("fifo");
            // Opening a pipe for reading blocks until someone opens it for writing, so this must
            // happen in a thread of its own, beside the tool.
            fifo.thread = std::thread([&] { fifo.text = read_whole_file(scratch + "/fifo"); });
        }
        int output = -1, master = -1;
        if (c.output == file_between || c.output == file_appended) {
            // The descriptor stays open across the run. The tool inherits the same open file,
            // offset included, so what each side writes moves the position for the other.
            output = open((scratch + "/out.bin").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | (c.output == file_appended ? O_APPEND : 0), 0600);
            const std::string first = c.output == file_appended ? "earlier\n" : "HEADER\n";
            ASSERT_EQ(write(output, first.data(), first.size()), static_cast<ssize_t>(first.size()));
            before.push_back("out.bin");
        } else if (c.output == terminal_output) {
            ASSERT_EQ(openpty(&master, &output, nullptr, nullptr, nullptr), 0);
            termios settings;
            tcgetattr(output, &settings);
            // Raw mode stops the terminal from rewriting output, such as turning each newline into
            // carriage return and newline, which would alter the image's bytes.
            cfmakeraw(&settings);
            tcsetattr(output, TCSANOW, &settings);
            // Started before the tool, because a terminal buffers little and a forced image would
            // otherwise block the tool with nobody reading.
            terminal.start(master);
        }
        std::vector<std::string> arguments;
        for (const std::string &argument : c.arguments)
            arguments.push_back(place(argument));
        const program_run result = frames(arguments, output);
        if (c.written == "fifo") {
            // Where the tool never opened the pipe, the reader still waits for a writer.
            const int unblock = open((scratch + "/fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (unblock >= 0)
                close(unblock);
        }
        if (c.output == file_between) {
            // Goes through the same descriptor as the header, so it lands right behind the image
            // only if the tool moved the shared offset to the end of what it wrote.
            ASSERT_EQ(write(output, "TRAILER\n", 8), 8);
        }
        if (output >= 0)
            close(output);  // the terminal's reader sees its end
        if (c.written == "fifo")
            fifo.finish();

        EXPECT_EQ(result.status, c.status) << result.err;
        // An empty message in the table is a demand for silence, not a check left out.
        if (c.message.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(place(c.message)), std::string::npos) << result.err;
        }
        if (c.output == terminal_output) {
            // Compared inside EXPECT_TRUE so that a failure does not print whole images. For the
            // refused terminal the expected text is empty: not one byte may have reached it.
            EXPECT_TRUE(terminal.finish() == c.expected) << "what the terminal got";
        } else if (c.written == "fifo") {
            EXPECT_TRUE(fifo.text == c.expected) << "what the pipe carried";
        } else if (!c.written.empty()) {
            EXPECT_TRUE(read_whole_file(scratch + "/" + c.written) == c.expected) << c.written;
            // The name may be in the list already, as with out.bin or old.png, which were there
            // before the run; the duplicate is dropped below.
            before.push_back(c.written);
        }
        // Entries made as plain files or directories are passed over; each real link must still be
        // a link, and not have been replaced by the image.
        for (const auto &[name, target] : c.links)
            if (!target.empty() && target != "/") {
                EXPECT_TRUE(fs::is_symlink(scratch + "/" + name)) << name;
            }
        std::sort(before.begin(), before.end());
        // unique removes only neighbouring duplicates, so it depends on the sort just before. The
        // result then has the same form as files_written.
        before.erase(std::unique(before.begin(), before.end()), before.end());
        EXPECT_EQ(files_written(), before) << "no other file, no temporary one";
    }
}

// The message must name the frame's file, not just the directory. TearDown can still remove the
// locked directory, since it is empty and its parent stays writable.
TEST_F(FramesTool, ReadOnlyDirectoryIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    const std::string locked = scratch + "/locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0555);
    const program_run result = frames({"--format", "raw", "--out", locked});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(locked + "/frame-000000.raw"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::strerror(EACCES)), std::string::npos) << result.err;
}

TEST_F(FramesTool, RawFramesAreTheLoopsFrames)
{
    // Six frames, 0 to 5, so that the highest one asked of the tool, 3 + 3 - 1 = 5, has a
    // counterpart here.
    run_loop(6);
    const program_run result = frames({"--format", "raw", "--from", "3", "--count", "3"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // File names carry the frame's number in the loop, padded to six digits, and do not start
    // again from 0 at --from.
    EXPECT_EQ(files_written(), (std::vector<std::string>{"frame-000003.raw", "frame-000004.raw", "frame-000005.raw"}));
    for (int n = 3; n < 6; ++n) {
        const bytes raw = file_bytes(scratch + "/frame-00000" + std::to_string(n) + ".raw");
        ASSERT_EQ(raw.size(), 64000u);
        EXPECT_TRUE(raw == loop_frames[n]) << "frame " << n;
    }
    EXPECT_FALSE(loop_frames[3] == loop_frames[4]);  // the comparison can tell frames apart
}

// Decimal and hex-float coefficients, each rounded once to single precision, however small.
TEST_F(FramesTool, ChosenCoefficientsDrawThatFrame)
{
    // Must come before the table below, which copies frames 0 and 5 out of loop_frames.
    run_loop(6);
    struct chosen {
        const char *taper, *bend;
        bytes expected;
    };
    // The second pair is frame 5's state in hex: taper 0.001 + 5 * 0.0002 = 0.002, and bend about
    // 0.0001 after falling to -0.0002 at frame 4 and turning. The last value, 2^-149, is the
    // smallest positive float, so any loss on the way to single precision would make it zero.
    const std::vector<chosen> cases = {
        {"0.001", "0.001", loop_frames[0]},
        {"0x1.0624dep-9", "0x1.a36e3p-14", loop_frames[5]},
        {"-0.5", "0.25", frame_for(-0.5f, 0.25f)},
        {"0.00123456789", "-1e-3", frame_for(0.00123456789f, -1e-3f)},
        // The witness pairs' tiny coefficients, down to float's subnormals.
        {"-0x1.998p-56", "0x1p-80", frame_for(-0x1.998p-56f, 0x1p-80f)},
        {"-1.77e-17", "-0x1p-122", frame_for(-1.77e-17f, -0x1p-122f)},
        {"0", "0x1p-149", frame_for(0.0f, 0x1p-149f)},
    };
    for (const chosen &c : cases) {
        SCOPED_TRACE(std::string(c.taper) + " " + c.bend);
        const program_run result = frames({"--taper", c.taper, "--bend", c.bend, "--format", "raw"});
        ASSERT_EQ(result.status, 0) << result.err;
        // A frame of chosen coefficients is numbered 0, so each case replaces the file of the one
        // before and the directory never holds more than this one name.
        EXPECT_EQ(files_written(), std::vector<std::string>{"frame-000000.raw"});
        EXPECT_TRUE(file_bytes(scratch + "/frame-000000.raw") == c.expected);
    }
}

TEST_F(FramesTool, PngIsThePalettedFrameWithItsAspect)
{
    run_loop(3);
    // The tool's palette has three values per colour in the range of the display hardware; the
    // image must hold them converted to 8 bits, all 256 in their original order.
    std::vector<png_color> expected_colours(256);
    for (int i = 0; i < 256; ++i)
        expected_colours[i] = {dac_to_8bit(palette[3 * i]), dac_to_8bit(palette[3 * i + 1]),
                               dac_to_8bit(palette[3 * i + 2])};
    struct shape {
        int scale;
        bool square_pixels;
        png_uint_32 height;
        png_uint_32 x_per_unit, y_per_unit;  // pHYs: 6 across and 5 down make each pixel 6/5 as tall
    };
    // Square pixels put the 6/5 into the height instead of the header: 200 * 6 / 5 = 240 rows at
    // scale 1 and 480 at scale 2, with a ratio of 1 to 1. Otherwise the height is 200 times the
    // scale and the ratio is only recorded.
    const shape shapes[] = {{1, false, 200, 6, 5}, {3, false, 600, 6, 5}, {1, true, 240, 1, 1}, {2, true, 480, 1, 1}};
    for (const shape &c : shapes) {
        const int scale = c.scale;
        SCOPED_TRACE("scale " + std::to_string(scale) + (c.square_pixels ? ", square pixels" : ""));
        // The same name is written for every shape, so the old image goes first and cannot stand
        // in for one that was not written.
        fs::remove_all(scratch + "/frame-000002.png");
        std::vector<std::string> arguments = {"--from", "2"};  // png is the default format
        // At scale 1 neither option is passed, which tests the defaults as well.
        if (scale != 1)
            arguments.insert(arguments.end(), {"--format", "png", "--scale", std::to_string(scale)});
        if (c.square_pixels)
            arguments.push_back("--square-pixels");
        const program_run result = frames(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(files_written(), std::vector<std::string>{"frame-000002.png"});

        const decoded_png image = decode_png(scratch + "/frame-000002.png");
        ASSERT_EQ(image.width, 320u * scale);
        ASSERT_EQ(image.height, c.height);
        EXPECT_EQ(image.bit_depth, 8);
        EXPECT_EQ(image.colour_type, PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(image.colours.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(image.colours[i].red, expected_colours[i].red) << "entry " << i;
            EXPECT_EQ(image.colours[i].green, expected_colours[i].green) << "entry " << i;
            EXPECT_EQ(image.colours[i].blue, expected_colours[i].blue) << "entry " << i;
        }
        EXPECT_EQ(image.x_per_unit, c.x_per_unit);
        EXPECT_EQ(image.y_per_unit, c.y_per_unit);
        // With the unit unknown, the two pHYs numbers state only the pixels' shape and no physical
        // size.
        EXPECT_EQ(image.unit, PNG_RESOLUTION_UNKNOWN);
        // Each row is the frame row nearest to its centre, each column a whole pixel.
        long wrong = 0;
        for (png_uint_32 y = 0; y < image.height; ++y) {
            // Takes the centre of the output row back to frame rows. With 240 rows, y = 2 gives
            // 2.5 * 200 / 240 = 2.08 and y = 3 gives 2.92, so both show frame row 2, while y = 4
            // gives 3.75 and row 3: one frame row in five appears twice.
            const int frame_y = static_cast<int>((y + 0.5) * 200 / image.height);
            for (int x = 0; x < 320 * scale; ++x)
                wrong += image.pixels[y * 320 * scale + x] != loop_frames[2][frame_y * 320 + x / scale];
        }
        // Mismatches are counted and checked once, so a wrong image gives one failure and not one
        // for each pixel.
        EXPECT_EQ(wrong, 0);
    }
}

// One png frame, of the loop's or of chosen coefficients, as its own file or on standard output:
// the same bytes as the file the frame's directory would get.
TEST_F(FramesTool, OnePngGoesToANamedFileOrStandardOutput)
{
    const struct {
        std::vector<std::string> frame;
        std::string name;
    } cases[] = {{{"--from", "5", "--scale", "2"}, "frame-000005.png"},
                 {{"--taper", "0x1p-9", "--bend", "-0x1p-13"}, "frame-000000.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        fs::create_directory(scratch);
        ASSERT_EQ(frames(c.frame).status, 0);
        // The file made by the plain run is the reference, and it stays in the directory while the
        // other outputs are compared with it.
        const bytes expected = file_bytes(scratch + "/" + c.name);
        ASSERT_FALSE(expected.empty());
        for (const std::string out : {"-", "/dev/stdout"}) {
            std::vector<std::string> arguments = c.frame;
            arguments.insert(arguments.end(), {"--out", out});
            const program_run result = frames(arguments);
            EXPECT_EQ(result.status, 0) << out << ": " << result.err;
            EXPECT_TRUE(bytes(result.out.begin(), result.out.end()) == expected) << out;
        }
        std::vector<std::string> arguments = c.frame;
        arguments.insert(arguments.end(), {"--out", "face.png"});
        const program_run result = frames(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(file_bytes(scratch + "/face.png") == expected);
        // The directory's own file and the named one are all there is, so the two runs to standard
        // output made no file on the side.
        EXPECT_EQ(files_written(), (std::vector<std::string>{"face.png", c.name}));
    }
}

// Hashes the tool's raw files here and expects one line per frame: its number, a space, the
// digest. Starting at 1 shows that the numbers are the loop's and not a count from 0.
TEST_F(FramesTool, DigestsAreThoseOfTheRawFrames)
{
    const program_run raw = frames({"--format", "raw", "--from", "1", "--count", "4"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    const program_run digests = frames({"--format", "sha256", "--from", "1", "--count", "4"});
    ASSERT_EQ(digests.status, 0) << digests.err;
    std::string expected;
    for (int n = 1; n <= 4; ++n)
        expected += std::to_string(n) + " " +
                    sha256_hex(file_bytes(scratch + "/frame-00000" + std::to_string(n) + ".raw")) + "\n";
    EXPECT_EQ(digests.out, expected);

    // These coefficients are the loop's starting values, so the digest must be that of loop frame
    // 0, and the line is numbered 0.
    const program_run chosen = frames({"--taper", "0.001", "--bend", "0.001", "--format", "sha256"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    run_loop(1);
    EXPECT_EQ(chosen.out, "0 " + sha256_hex(loop_frames[0]) + "\n");
}

TEST_F(FramesTool, CoefficientsOfTheFirstFramesAndAfterTheTurns)
{
    // Single-precision sums, step by step: taper rises by 0.0002 through frame 5; bend falls by
    // 0.0003 to frame 4 (its frame-3 value is not below 0.0001) and turns back for frame 5.
    float t = 0.001f, b = 0.001f;
    std::string expected;
    // Each line is built before the step, so the change made at n shows at n + 1. Bend goes 0.001,
    // 0.0007, 0.0004, 0.0001, -0.0002 for frames 0 to 4, and the step at n = 4 adds, giving 0.0001
    // for frame 5. The sums are kept in float to round at each step.
    for (int n = 0; n < 6; ++n) {
        expected += std::to_string(n) + " " + hex_float(t) + " " + hex_float(b) + "\n";
        t = t + 0.0002f;
        b = b + (n < 4 ? -0.0003f : 0.0003f);
    }
    program_run result = frames({"--coefficients", "--count", "6"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    // The first line spelled out: 2 + 14 + 1 + 14 + 1 = 32 characters. It pins the number format
    // itself, which the comparison above takes from hex_float.
    EXPECT_EQ(result.out.substr(0, 32), "0 0x1.0624dep-10 0x1.0624dep-10\n");
    EXPECT_TRUE(files_written().empty());

    // Later frames are the loop's own, numbered from --from: taper is 2^-35 at frame 15 and
    // back at its starting value at frame 20.
    run_loop(22);
    result = frames({"--coefficients", "--from", "14", "--count", "8"});
    ASSERT_EQ(result.status, 0) << result.err;
    expected.clear();
    for (int n = 14; n < 22; ++n)
        expected += std::to_string(n) + " " + loop_coefficients[n] + "\n";
    EXPECT_EQ(result.out, expected);
    // The space after the exponent is part of the match, so that a longer exponent beginning with
    // the same digits does not pass.
    EXPECT_EQ(loop_coefficients[15].substr(0, 8), "0x1p-35 ");
    EXPECT_EQ(loop_coefficients[20].substr(0, 15), "0x1.0624dep-10 ");
}

TEST_F(FramesTool, TablesAreWrittenAsTheyAre)
{
    const program_run result = frames({"--texture", "texture.raw", "--palette", "palette.raw"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(file_bytes(scratch + "/texture.raw") == bytes(texture, texture + sizeof texture));
    EXPECT_TRUE(file_bytes(scratch + "/palette.raw") == bytes(palette, palette + sizeof palette));
    // Asking for tables alone writes the tables alone: no frame file appears beside them.
    EXPECT_EQ(files_written(), (std::vector<std::string>{"palette.raw", "texture.raw"}));

    // Through a symbolic link the file it names is replaced; the link stays.
    fs::create_symlink("palette.raw", scratch + "/link");
    // The link leads to palette.raw, so that file must hold the texture afterwards, although the
    // palette was written there a moment ago.
    ASSERT_EQ(frames({"--texture", "link"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(scratch + "/link"));
    EXPECT_TRUE(file_bytes(scratch + "/palette.raw") == bytes(texture, texture + sizeof texture));
}

TEST_F(FramesTool, ValuesFollowTheirOptionAfterAnEqualsSignOrApart)
{
    const program_run apart = frames({"--from", "3", "--count", "2", "--format", "sha256"});
    const program_run joined = frames({"--from=3", "--count=2", "--format=sha256"});
    ASSERT_EQ(apart.status, 0) << apart.err;
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(joined.out, apart.out);
    // Equal output alone would also result if both spellings were ignored; the first line's number
    // shows that --from took effect.
    EXPECT_EQ(joined.out.rfind("3 ", 0), 0u) << joined.out;
}

// --from far into the run starts at a frame with the same state: frames and coefficients are
// those of the plain walk, with their own numbers.
static std::vector<std::string> walk_digests, walk_coefficients;

TEST_F(FramesTool, FarFramesAreThoseOfThePlainWalk)
{
    // A start added here also needs its three frames covered by the condition in the callback and
    // by the length of the run; the last start, 3100, needs frames up to 3102 and so 3103 in all.
    const std::vector<long> firsts = {8, 88, 89, 90, 169, 1000, 3100};
    // Cleared so that indices match frame numbers even when the test is run more than once in one
    // process. The callback captures nothing, which is why the results live in static vectors.
    walk_digests.clear();
    walk_coefficients.clear();
    ASSERT_TRUE(headless_run(3103, [](long frame, const unsigned char *pixels) {
        // Digests of the frames looked at only: all of them would take their time.
        const bool wanted = frame < 200 || (frame >= 1000 && frame < 1003) || frame >= 3100;
        // Unwanted frames still add an empty string, so that walk_digests[n] remains frame n.
        // Coefficients are cheap and are kept for every frame.
        walk_digests.push_back(wanted ? sha256_hex(bytes(pixels, pixels + 320 * 200)) : "");
        char text[64];
        std::snprintf(text, sizeof text, "%a %a", static_cast<double>(taper), static_cast<double>(bend));
        walk_coefficients.push_back(text);
    }));
    for (long first : firsts) {
        SCOPED_TRACE("from " + std::to_string(first));
        const std::string from = std::to_string(first);
        const program_run digests = frames({"--format", "sha256", "--from", from, "--count", "3"});
        const program_run coefficients = frames({"--coefficients", "--from", from, "--count", "3"});
        ASSERT_EQ(digests.status, 0) << digests.err;
        ASSERT_EQ(coefficients.status, 0) << coefficients.err;
        std::string expected_digests, expected_coefficients;
        for (long n = first; n < first + 3; ++n) {
            expected_digests += std::to_string(n) + " " + walk_digests[n] + "\n";
            expected_coefficients += std::to_string(n) + " " + walk_coefficients[n] + "\n";
        }
        EXPECT_EQ(digests.out, expected_digests);
        EXPECT_EQ(coefficients.out, expected_coefficients);
    }
    // 10^9 - 80 is 12,499,999 periods of 80 after frame 9 + 71: frame 10^9 is as frame 80.
    const program_run far = frames({"--coefficients", "--from", "1000000000", "--count", "2"});
    ASSERT_EQ(far.status, 0) << far.err;
    // The coefficients are those of frames 80 and 81, but the lines must carry the numbers that
    // were asked for.
    EXPECT_EQ(far.out, "1000000000 " + walk_coefficients[80] + "\n1000000001 " + walk_coefficients[81] + "\n");
}

// As other command-line tools: killed by SIGPIPE without a word, or, where the caller ignores
// SIGPIPE, an error like any other.
TEST_F(FramesTool, ClosedPipeEndsItQuietly)
{
    for (bool ignored : {false, true}) {
        for (const std::vector<std::string> &arguments :
             {std::vector<std::string>{"--format", "sha256", "--count", "3"}, std::vector<std::string>{"--coefficients"}}) {
            SCOPED_TRACE(arguments[0] + (ignored ? ", SIGPIPE ignored" : ""));
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            // With the reading end closed before the tool starts, its very first write to the pipe
            // fails, and the result does not depend on timing.
            close(ends[0]);
            if (ignored)
                std::signal(SIGPIPE, SIG_IGN);  // kept so through exec
            const program_run result = frames(arguments, ends[1]);
            // Put back at once, so that the next run, and the test program itself, have the
            // default action again.
            std::signal(SIGPIPE, SIG_DFL);
            close(ends[1]);
            if (ignored) {
                EXPECT_EQ(result.status, 1);
                EXPECT_NE(result.err.find("cannot write standard output: " + std::string(std::strerror(EPIPE))),
                          std::string::npos)
                    << result.err;
            } else {
                // run_program reports death by a signal as a shell does, as 128 plus the signal's
                // number; for SIGPIPE, 13 on Linux, that is 141.
                EXPECT_EQ(result.status, 128 + SIGPIPE);
                EXPECT_EQ(result.err, "");
            }
        }
    }
}

// A write that fails (here at a file-size limit) leaves neither a part of the new file nor a
// temporary one, and the file it was to replace as it was.
TEST_F(FramesTool, FailedWritesLeaveNoPartialFile)
{
    // One kind of output, with the name it would have in the scratch directory; that name is used
    // to find the error message and to place the earlier file.
    struct failing {
        const char *what;
        std::vector<std::string> arguments;
        std::string name;
    };
    const std::vector<failing> cases = {
        {"png", {"--scale", "16"}, "frame-000000.png"},
        {"raw", {"--format", "raw"}, "frame-000000.raw"},
        {"gif", {"--format", "gif", "--out", "a.gif"}, "a.gif"},
        {"texture", {"--texture", "t.raw"}, "t.raw"},
    };
    // The tool itself turns SIGXFSZ into a write that fails with EFBIG.
    for (const failing &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch);
        fs::create_directory(scratch);
        // prlimit sets the limit and then becomes the tool, so the test program is not limited
        // itself. 10000 bytes is well below a raw frame's 64000, so the write fails part of the
        // way through.
        std::vector<std::string> command = {"/usr/bin/prlimit", "--fsize=10000", tool};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        program_run result = run_program(command, -1, scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.name + ": " + std::strerror(EFBIG)), std::string::npos) << result.err;
        EXPECT_TRUE(files_written().empty());

        // The second run finds a file of the same name. Its text must survive unchanged, which
        // rules out truncating or writing it in place before the new content is complete.
        const std::string earlier = "an earlier run's file\n";
        std::FILE *file = std::fopen((scratch + "/" + c.name).c_str(), "w");
        std::fputs(earlier.c_str(), file);
        std::fclose(file);
        result = run_program(command, -1, scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(files_written(), std::vector<std::string>{c.name});
        EXPECT_EQ(read_whole_file(scratch + "/" + c.name), earlier);
    }
}

// A dangling link to a file on a full disk: the disk's own error, and neither the file it names
// nor a temporary one. Needs a small file system of its own, which only root may mount.
TEST_F(FramesTool, FullDiskBehindALinkLeavesNoPartialFile)
{
    const std::string small = scratch + "/small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Unmounts when the test body is left, early returns from assertions included, and so before
    // TearDown deletes the directory. MNT_DETACH takes the mount out of the tree even if something
    // still uses it.
    struct unmounted_at_end {
        std::string path;
        ~unmounted_at_end() { umount2(path.c_str(), MNT_DETACH); }
    } unmounted{small};
    {
        // 8 KB left: less than any of the files below.
        const std::string filler(56 * 1024, 'f');
        std::FILE *file = std::fopen((small + "/filler").c_str(), "w");
        std::fwrite(filler.data(), 1, filler.size(), file);
        std::fclose(file);
    }
    const std::vector<std::vector<std::string>> cases = {
        {"--out", "@/link"},
        {"--format", "gif", "--count", "2", "--out", "@/link"},
        {"--texture", "@/link"},
    };
    // The target is relative to the directory the link is in, so it means made inside the small
    // file system. Nothing has that name, and no case may create it, so the link still dangles for
    // the next one.
    fs::create_symlink("small/made", scratch + "/link");
    for (const std::vector<std::string> &arguments : cases) {
        SCOPED_TRACE(arguments[1]);
        std::vector<std::string> placed;
        for (std::string argument : arguments)
            placed.push_back(argument == "@/link" ? scratch + "/link" : argument);
        const program_run result = frames(placed);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot write " + scratch + "/link: " + std::strerror(ENOSPC)), std::string::npos)
            << result.err;
        // files_written does not look into subdirectories, so the small file system is listed
        // here. Only the filler may remain: a leftover would also take space from the next case.
        std::vector<std::string> left;
        for (const fs::directory_entry &entry : fs::directory_iterator(small))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"filler"});
    }
}

// Interrupted while it writes a long GIF, the tool ends as the signal would end it, and neither
// the GIF nor its temporary file is left.
TEST_F(FramesTool, InterruptedGifLeavesNoFile)
{
    // Each of these signals ends a process by default, so each would cut the export short if the
    // tool did nothing. The list goes beyond the usual interrupts to timers, user signals and a
    // real-time one.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal_number));
        // Forked by hand because the test needs the process id while the tool is still running;
        // run_program returns only once it has finished.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit no_core = {0, 0};  // SIGQUIT's core would be a file left behind
            if (chdir(scratch.c_str()) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0)
                _exit(127);
            exec_program({tool, "--format", "gif", "--out", "long.gif", "--count", "1000000"});
        }
        // Waits up to 10000 times 1 ms for the first file to appear, so the signal arrives after
        // there is something to clean up. This relies on the directory being empty at the start of
        // each round.
        for (int waited = 0; files_written().empty() && waited < 10000; ++waited)
            usleep(1000);
        EXPECT_FALSE(files_written().empty()) << "no file begun within 10 s";
        usleep(50 * 1000);  // well into the frames
        kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The process must have died of the signal itself. An ordinary exit after cleaning up,
        // even with a status such as 130, would not pass, because a caller could not then see the
        // interruption.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(files_written().empty());
    }
}
