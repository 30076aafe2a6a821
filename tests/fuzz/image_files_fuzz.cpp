/*
 * Loads one picture file built from the input and checks how the load ends against what the bytes
 * call for: a stored picture, or a ProgramEnd with a certain exit code. The first byte chooses the
 * file and the rest becomes its content, written to the scratch directory under the picture's real
 * name. The expected result is worked out here from the sizes in the table, so the loader is not
 * checked against itself.
 */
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

// Sizes are single bytes like the two header bytes they are compared with. The pointer refers to a
// picture owned by the images code, which the load overwrites.
struct PictureFile {
    const char* name;
    std::uint8_t width, height;
    images::Image* picture;
};

// The first input byte is an index into this order, so moving or inserting an entry changes which
// file the kept inputs reach.
std::array<PictureFile, 19> Files() {
    using images::DigitTiles, images::copyd, images::slug4d, images::auto42d, images::dflag2, images::gbflag4,
        images::startd, images::newList, images::mouse5;
    return {{{"no0d.ico", 43, 60, &DigitTiles[0]},
             {"no1d.ico", 43, 60, &DigitTiles[1]},
             {"no2d.ico", 43, 60, &DigitTiles[2]},
             {"no3d.ico", 43, 60, &DigitTiles[3]},
             {"no4d.ico", 43, 60, &DigitTiles[4]},
             {"no5d.ico", 43, 60, &DigitTiles[5]},
             {"no6d.ico", 43, 60, &DigitTiles[6]},
             {"no7d.ico", 43, 60, &DigitTiles[7]},
             {"no8d.ico", 43, 60, &DigitTiles[8]},
             {"no9d.ico", 43, 60, &DigitTiles[9]},
             {"copyd.ico", 85, 60, &copyd},
             {"slug4d.ico", 64, 35, &slug4d},
             {"auto42d.ico", 75, 22, &auto42d},
             {"dflag2.ico", 60, 40, &dflag2},
             {"gbflag4.ico", 60, 40, &gbflag4},
             {"startd.ico", 60, 40, &startd},
             {"new.ico", 60, 40, &newList},
             {"exit.ico", 60, 40, &images::exit},
             {"mouse5.ico", 60, 40, &mouse5}}};
}

void Write(const char* name, Input bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A null end means that the load returned, which counts as code 0.
std::string Expect(const char* what, int code, const machine::ProgramEnd* end) {
    const int got = end ? end->code : 0;
    if (got == code) return {};
    return std::string(what) + ": expected exit code " + std::to_string(code) + ", got " + std::to_string(got);
}

}  // namespace

// Only the file picked is loaded, as the start-up loads each one: the other
// eighteen are the same for every input, and reading them all again made an
// input cost nineteen times as much.
std::string ImageFiles(Input data) {
    EnterScratchDirectory();
    const auto files = Files();
    // The low seven bits wrap round the table: 0x14 is 20, and 20 % 19 picks entry 1, "no1d.ico".
    // 0x94 picks the same file but leaves it out. An empty input becomes an empty "no0d.ico".
    const std::size_t chosen = data.empty() ? 0 : (data[0] & 0x7F) % files.size();
    const bool missing = !data.empty() && (data[0] & 0x80) != 0;
    const Input content = data.empty() ? data : data.subspan(1);
    const PictureFile& file = files[chosen];
    if (missing) {
        // An earlier input may have written this file; removing one that is not there does no
        // harm.
        std::filesystem::remove(file.name);
    } else {
        Write(file.name, content);
    }

    machine::Machine m;
    machine::UseMachine use(m);
    *file.picture = {};
    std::optional<machine::ProgramEnd> end;
    try {
        images::LoadPicture(file.name, file.width, file.height, *file.picture);
    } catch (const machine::ProgramEnd& e) {
        end = e;
    }

    // What the file format alone says must happen.
    const std::size_t pixels = std::size_t{file.width} * file.height;
    const machine::ProgramEnd* ended = end ? &*end : nullptr;
    // Open files are held against the loader only when it returned; a run that ended early may
    // leave one open.
    if (m.Files().OpenCount() != 0 && !end) return "a picture file left open";
    // The order of these checks matters. The header bytes can be read only once two are known to
    // exist, and a wrong size is expected to win over missing pixels: three bytes with a wrong
    // header must give 1, not 100.
    if (missing) return Expect("missing file", 1, ended);
    if (content.size() < 2) return Expect("no whole header", 100, ended);
    if (content[0] != file.width || content[1] != file.height) return Expect("wrong size in header", 1, ended);
    // A 43 by 60 picture needs 2 + 2580 = 2582 bytes; more than that is accepted and the surplus
    // ignored.
    if (content.size() < 2 + pixels) return Expect("too few pixels", 100, ended);
    if (std::string fault = Expect("well-formed file", 0, ended); !fault.empty()) return fault;

    const images::Image& picture = *file.picture;
    if (picture.width != file.width || picture.height != file.height)
        return std::string(file.name) + ": wrong size stored";
    // Column-major in the file, pixel [column][row] in the store.
    for (int c = 1; c <= file.width; ++c) {
        for (int r = 1; r <= file.height; ++r) {
            // At counts from 1 and the content from 0 after the header, so in a picture 60 high,
            // column 2, row 1 is byte 2 + 60 = 62.
            if (picture.At(c, r) != content[2 + static_cast<std::size_t>((c - 1) * file.height + (r - 1))]) {
                return std::string(file.name) + ": pixel " + std::to_string(c) + "," + std::to_string(r) + " wrong";
            }
        }
    }
    return {};
}

}  // namespace fuzz
