// Where morvale shows itself when it has nowhere to: no display (DISPLAY and WAYLAND_DISPLAY
// unset) and no controlling terminal (a session of its own), as in CI.

#include "run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct outcome {
    int status = -1;
    std::string out, err;
};

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

outcome run_detached(const std::vector<std::string> &options)
{
    char name[] = "/tmp/morvale-host-XXXXXX";
    if (!mkdtemp(name))
        return {};
    const std::filesystem::path scratch = name;
    const std::string out = (scratch / "out").string(), err = (scratch / "err").string();
    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: /dev/tty cannot be opened
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<std::string> arguments = {MORVALE_BINARY_DIR "/morvale"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        exec_program(arguments);
    }
    // A host that starts somewhere unseen would wait for a key forever: give up on it.
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited == 2000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10 * 1000);
    }
    outcome result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out);
    result.err = read_file(err);
    std::filesystem::remove_all(scratch);
    return result;
}

TEST(HostChoice, WithNowhereToShowItSaysSoAndFails)
{
    struct {
        std::vector<std::string> options;
        std::vector<std::string> said;  // each in the message on standard error
        std::vector<std::string> not_said;
    } cases[] = {
        {{}, {"neither a display nor a terminal", "window:", "DISPLAY", "terminal:", "/dev/tty", "desktop", "X11", "Wayland", "in a terminal"}, {}},
        {{"--window"}, {"window", "DISPLAY"}, {"/dev/tty"}},
        {{"--terminal"}, {"terminal", "/dev/tty"}, {"DISPLAY", "window"}},
        {{"--terminal", "--fps", "0"}, {"/dev/tty"}, {}},
        // Rates it takes, in both spellings, get as far as looking for the terminal.
        {{"--terminal", "--fps=70"}, {"/dev/tty"}, {}},
        {{"--fps", "1", "--terminal"}, {"/dev/tty"}, {}},
        {{"--terminal", "--fps=1000"}, {"/dev/tty"}, {}},
    };
    for (const auto &c : cases) {
        std::string options;
        for (const std::string &option : c.options)
            options += option + " ";
        SCOPED_TRACE("morvale " + options);
        const outcome run = run_detached(c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "") << "no sign-off when nothing was shown";
        EXPECT_EQ(run.err.rfind("morvale: ", 0), 0u) << run.err;
        for (const std::string &words : c.said)
            EXPECT_NE(run.err.find(words), std::string::npos) << "'" << words << "' not in: " << run.err;
        for (const std::string &words : c.not_said)
            EXPECT_EQ(run.err.find(words), std::string::npos) << "'" << words << "' in: " << run.err;
    }
}

TEST(HostChoice, HelpListsTheHosts)
{
    const outcome run = run_detached({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--window"), std::string::npos);
    EXPECT_NE(run.out.find("--terminal"), std::string::npos);
}

}  // namespace
