/*
 * Loads the MP4 writer module once and hands frames to it, while the descriptor and the temporary
 * file are kept here. mp4_begin must succeed before mp4_add_frame or mp4_end, which use the writer
 * untested. Every failure passes through give_up, which ends the export but leaves the module
 * loaded.
 */
#include "image/mp4_output.h"

#include "image/mp4_file.h"
#include "image/new_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

const char *mp4_error_text = "";

static const mp4_writer *writer;
static int file = -1;
static std::string reason;

static int give_up(const std::string &why)
{
    // mp4_error_text points into this string, so the text holds until the next failure.
    reason = why;
    mp4_error_text = reason.c_str();
    if (file >= 0)
        close(file);
    file = -1;
    new_file_abandon();
    return 0;
}

// Keeps the final slash, so that a file name can follow directly: /usr/bin/morvale-frames gives
// /usr/bin/.
static std::string program_directory()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

static int load_writer()
{
    if (writer)
        return 1;
    // Beside the program in a build tree; where it is installed, as the program is.
    const std::string directory = program_directory();
    const std::string installed = directory + MORVALE_MP4_MODULE;
    // RTLD_NOW makes an unresolved library symbol fail here, not in the middle of an export.
    void *module = dlopen((directory + "morvale-mp4.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        module = dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = dlerror();
        return give_up("MP4 needs the module " + installed + " (in Debian, the package morvale-mp4): " +
                       (why ? why : "not found"));
    }
    using entry = const mp4_writer *(*)();
    const entry find = reinterpret_cast<entry>(dlsym(module, "morvale_mp4_writer"));
    writer = find ? find() : nullptr;
    if (!writer)
        return give_up(installed + " is not this morvale-frames' MP4 module");
    return 1;
}

int mp4_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels, bool h264)
{
    if (!load_writer())
        return 0;
    file = new_file_begin(path);
    if (file < 0)
        return give_up(std::strerror(errno));
    // A file is gone back over to put the index in; a pipe cannot be.
    const bool streamed = lseek(file, 0, SEEK_CUR) < 0;
    if (!writer->begin(file, streamed, palette, scale, square_pixels, h264))
        return give_up(writer->error_text());
    return 1;
}

int mp4_add_frame(const unsigned char *pixels)
{
    return writer->add_frame(pixels) ? 1 : give_up(writer->error_text());
}

int mp4_end()
{
    if (!writer->end())
        return give_up(writer->error_text());
    const int descriptor = file;
    // Cleared before the close, so that give_up cannot close the same number twice.
    file = -1;
    // The close comes first: if it reports a failed write, the rename is skipped and give_up
    // removes the temporary file.
    if (close(descriptor) != 0 || !new_file_commit())
        return give_up(std::strerror(errno));
    return 1;
}
