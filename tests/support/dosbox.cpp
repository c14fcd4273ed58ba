/*
 * Prepares a folder that serves as DOSBox's drive C, runs a batch file there and reads back the
 * record LAUNCH.COM leaves. make_dos_drive comes first, then write_batch, since the command built
 * by dosbox_command calls RUN.BAT; that function also writes the configuration and makes the
 * capture folder, so building the command already changes the disk. run_dosbox adds a time limit.
 */
#include "dosbox.h"

#include <filesystem>
#include <fstream>

std::string dos_build_directory()
{
    return MORVALE_DOS_BUILD_DIR;
}

std::string make_dos_drive()
{
    const std::string folder = make_scratch_directory();
    std::filesystem::create_directory(folder + "/c");
    // copy_file throws if either program is missing from the build folder, so a test can't go on
    // with half a drive.
    for (const char *name : {"MORVALE.COM", "LAUNCH.COM"})
        std::filesystem::copy_file(dos_build_directory() + "/" + name, folder + "/c/" + name);
    return folder;
}

void write_batch(const std::string &folder, const std::vector<std::string> &lines)
{
    std::ofstream batch(folder + "/c/RUN.BAT", std::ios::binary);
    batch << "@ECHO OFF\r\n";
    for (const std::string &line : lines)
        batch << line << "\r\n";
}

// Everything DOSBox could make noise or wait with is off; the screen captures go to the folder.
// The dynamic core, several times faster than the normal one here, runs the same instructions.
static void write_configuration(const std::string &folder, int cycles)
{
    std::ofstream conf(folder + "/dosbox.conf");
    conf << "[sdl]\noutput=surface\nfullscreen=false\n"
            "[dosbox]\nmachine=vgaonly\nmemsize=4\ncaptures=" << folder << "/capture\n"
            "[render]\nframeskip=0\naspect=false\nscaler=none\n"
            "[cpu]\ncore=dynamic\ncputype=386\ncycles=fixed " << cycles << "\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
            "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
            "[dos]\nems=false\nxms=false\numb=false\n[autoexec]\n";
}

std::vector<std::string> dosbox_command(const std::string &folder, int cycles, bool headless)
{
    write_configuration(folder, cycles);
    std::filesystem::create_directories(folder + "/capture");
    std::vector<std::string> command{"env", "HOME=" + folder};
    if (headless)
        command.insert(command.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    // Without CALL, DOSBox never reaches the -c exit after the batch file.
    command.insert(command.end(), {"dosbox", "-conf", folder + "/dosbox.conf", "-c", "mount c " + folder + "/c",
                                   "-c", "c:", "-c", "CALL RUN.BAT", "-c", "exit"});
    return command;
}

program_run run_dosbox(const std::string &folder, int cycles, double seconds)
{
    // When the time runs out, timeout ends DOSBox and exits with status 124.
    std::vector<std::string> command{"/usr/bin/timeout", std::to_string(seconds)};
    const std::vector<std::string> dosbox = dosbox_command(folder, cycles, true);
    command.insert(command.end(), dosbox.begin(), dosbox.end());
    return run_program(command, -1, folder);
}

bool read_launch_record(const std::string &path, launch_record &record)
{
    const std::string bytes = read_whole_file(path);
    // Only two lengths are accepted: 7 bytes for the report alone, or 64775 with frame and DAC
    // before it. Any other leaves `record` untouched.
    if (bytes.size() != 7 && bytes.size() != 64000 + 768 + 7)
        return false;
    // Either 0 or 64768. At 0 both substr calls below take nothing, so frame and dac come out
    // empty.
    const std::size_t report = bytes.size() - 7;
    record.frame = bytes.substr(0, report ? 64000 : 0);
    record.dac = bytes.substr(report ? 64000 : 0, report ? 768 : 0);
    // Through unsigned char first, since a plain char of FFh may be negative and would spread ones
    // over the higher bytes.
    auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[report + i])); };
    // Low byte first: 2Ch 01h 00h 00h is 300.
    record.key_tests = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    record.key_left = byte(4) != 0;
    record.left_key = byte(5) | byte(6) << 8;
    return true;
}
