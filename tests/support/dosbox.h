#pragma once

// DOSBox sessions for the DOS program's tests: a drive C of the test's own holding the .COM
// files of build/dos and a batch file, run with the given settings, sound off and no user
// configuration (HOME is the test's folder).

#include <string>
#include <vector>

#include "run_program.h"

// The DOS build's folder (build/dos, made by the dos preset, unless MORVALE_DOS_BUILD_DIR says otherwise).
std::string dos_build_directory();

// A fresh folder with MORVALE.COM and LAUNCH.COM in its C subfolder; returns the folder.
std::string make_dos_drive();

// Writes `lines` as C:\RUN.BAT with DOS line ends.
void write_batch(const std::string &folder, const std::vector<std::string> &lines);

// The DOSBox command line that runs C:\RUN.BAT in `folder` and exits, with `cycles` fixed
// instructions per millisecond; `headless` runs it without a display.
std::vector<std::string> dosbox_command(const std::string &folder, int cycles, bool headless);

// Runs that command to its end (at most `seconds`).
program_run run_dosbox(const std::string &folder, int cycles, double seconds);

// What LAUNCH.COM wrote: the frame and the DAC at the keystroke, then its report.
struct launch_record {
    std::string frame;  // 64,000 palette indices, or empty if the program never got that far
    std::string dac;    // 768 bytes, 6 bits each
    unsigned key_tests = 0;
    bool key_left = false;
    unsigned left_key = 0;
};
bool read_launch_record(const std::string &path, launch_record &record);
