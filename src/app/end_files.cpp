/*
 * Reports failures in one form and writes the files a finished run was asked for. A file that
 * cannot be written is only reported: the run keeps the exit code it already had.
 */
#include "app/end_files.h"

#include <cstdio>

#include "host/png_writer.h"

namespace app {

int Fail(const std::string& message) {
    std::fprintf(stderr, "zifron: %s\n", message.c_str());
    return 2;
}

int WriteEndFiles(const host::Options& options, const machine::Machine& pc, int code) {
    std::string error;
    if (options.textScreenFile && !host::WriteTextScreen(pc.Video().Text(), *options.textScreenFile, error)) {
        Fail(error);
    }
    if (options.screenshotFile) {
        if (const machine::Vga* screen = pc.Video().LastGraphicsScreen()) {
            if (!host::WritePng(*screen, *options.screenshotFile, error)) Fail(error);
        } else {
            // A run that stayed in text mode has no picture to save.
            Fail("no graphics screen was shown, so no screenshot was written");
        }
    }
    return code;
}

}  // namespace app
