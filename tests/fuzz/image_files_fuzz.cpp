#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "images/image_loader.h"
#include "machine/machine.h"

namespace fuzz {
namespace {

struct PictureFile {
    const char* name;
    std::uint8_t width, height;
    images::Image* picture;
};

std::array<PictureFile, 19> Files() {
    using images::DigitTiles, images::copyd, images::slug4d, images::auto42d, images::dflag2, images::gbflag4,
        images::startd, images::newList, images::mouse5;
    return {{{"no0d.ico", 43, 60, &DigitTiles[0]}, {"no1d.ico", 43, 60, &DigitTiles[1]},
             {"no2d.ico", 43, 60, &DigitTiles[2]}, {"no3d.ico", 43, 60, &DigitTiles[3]},
             {"no4d.ico", 43, 60, &DigitTiles[4]}, {"no5d.ico", 43, 60, &DigitTiles[5]},
             {"no6d.ico", 43, 60, &DigitTiles[6]}, {"no7d.ico", 43, 60, &DigitTiles[7]},
             {"no8d.ico", 43, 60, &DigitTiles[8]}, {"no9d.ico", 43, 60, &DigitTiles[9]},
             {"copyd.ico", 85, 60, &copyd},        {"slug4d.ico", 64, 35, &slug4d},
             {"auto42d.ico", 75, 22, &auto42d},    {"dflag2.ico", 60, 40, &dflag2},
             {"gbflag4.ico", 60, 40, &gbflag4},    {"startd.ico", 60, 40, &startd},
             {"new.ico", 60, 40, &newList},        {"exit.ico", 60, 40, &images::exit},
             {"mouse5.ico", 60, 40, &mouse5}}};
}

// A well-formed file whose pixels tell file and position apart.
std::vector<std::uint8_t> GoodFile(std::size_t index, const PictureFile& f) {
    std::vector<std::uint8_t> bytes{f.width, f.height};
    for (int p = 0; p < f.width * f.height; ++p) bytes.push_back(static_cast<std::uint8_t>(index * 31 + p * 7));
    return bytes;
}

void Write(const char* name, Input bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The well-formed files stay in the scratch directory; only the one under
// test is replaced, and put back afterwards.
void WriteGoodFilesOnce() {
    static bool written = false;
    if (written) return;
    const auto files = Files();
    for (std::size_t i = 0; i < files.size(); ++i) Write(files[i].name, GoodFile(i, files[i]));
    written = true;
}

std::string Expect(const char* what, int code, const machine::ProgramEnd* end) {
    const int got = end ? end->code : 0;
    if (got == code) return {};
    return std::string(what) + ": expected exit code " + std::to_string(code) + ", got " + std::to_string(got);
}

}  // namespace

std::string ImageFiles(Input data) {
    EnterScratchDirectory();
    WriteGoodFilesOnce();
    const auto files = Files();
    const std::size_t chosen = data.empty() ? 0 : (data[0] & 0x7F) % files.size();
    const bool missing = !data.empty() && (data[0] & 0x80) != 0;
    const Input content = data.empty() ? data : data.subspan(1);
    const PictureFile& file = files[chosen];
    if (missing) {
        std::filesystem::remove(file.name);
    } else {
        Write(file.name, content);
    }

    machine::Machine m;
    machine::UseMachine use(m);
    std::optional<machine::ProgramEnd> end;
    try {
        images::LoadImages();
    } catch (const machine::ProgramEnd& e) {
        end = e;
    }
    Write(file.name, GoodFile(chosen, file));

    // What the file format alone says must happen.
    const std::size_t pixels = std::size_t{file.width} * file.height;
    const machine::ProgramEnd* ended = end ? &*end : nullptr;
    if (missing) return Expect("missing file", 1, ended);
    if (content.size() < 2) return Expect("no whole header", 100, ended);
    if (content[0] != file.width || content[1] != file.height) return Expect("wrong size in header", 1, ended);
    if (content.size() < 2 + pixels) return Expect("too few pixels", 100, ended);
    if (std::string fault = Expect("well-formed file", 0, ended); !fault.empty()) return fault;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const PictureFile& f = files[i];
        if (f.picture->width != f.width || f.picture->height != f.height) return std::string(f.name) + ": wrong size stored";
        const std::vector<std::uint8_t> bytes = i == chosen ? std::vector<std::uint8_t>(content.begin(), content.end())
                                                            : GoodFile(i, f);
        // Column-major in the file, pixel [column][row] in the store.
        for (int c = 1; c <= f.width; ++c) {
            for (int r = 1; r <= f.height; ++r) {
                if (f.picture->At(c, r) != bytes[2 + static_cast<std::size_t>((c - 1) * f.height + (r - 1))]) {
                    return std::string(f.name) + ": pixel " + std::to_string(c) + "," + std::to_string(r) + " wrong";
                }
            }
        }
    }
    if (m.Files().OpenCount() != 0) return "a picture file left open";
    return {};
}

}  // namespace fuzz
