// Turns the text art in assets/ into the raw image files the game loads:
// width byte, height byte, then the pixels column by column.
//
//   asset_compiler LEGEND OUTDIR PICTURE.txt...
//
// A picture file holds comment lines ('#'), a line "size W H", then exactly H
// rows of W legend characters and nothing but blank lines after them. Each output is named after its picture: no0d.txt
// -> no0d.ico.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks each picture's text art against a fixed table of names and sizes and converts it to the
// game's binary layout. The legend is read once and maps characters to palette indexes; main then
// takes the pictures one by one through ReadPicture, Check and Write. Picture carries the pixels
// between these steps row by row, and only Write turns them into columns. Whatever a step rejects
// goes through Fail, whose exception main catches, so the first bad picture ends the run while
// outputs already written for earlier ones stay.
struct Expected {
    const char* name;
    int width;
    int height;
};

// The pictures the game loads, with the sizes it insists on.
constexpr Expected kPictures[] = {
    {"no0d", 43, 60},   {"no1d", 43, 60},   {"no2d", 43, 60},    {"no3d", 43, 60},   {"no4d", 43, 60},
    {"no5d", 43, 60},   {"no6d", 43, 60},   {"no7d", 43, 60},    {"no8d", 43, 60},   {"no9d", 43, 60},
    {"copyd", 85, 60},  {"slug4d", 64, 35}, {"auto42d", 75, 22}, {"dflag2", 60, 40}, {"gbflag4", 60, 40},
    {"startd", 60, 40}, {"new", 60, 40},    {"exit", 60, 40},    {"mouse5", 60, 40},
};

// main catches this type alone, so a new step has to report its errors through Fail to end in a
// message and exit status 1.
struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const fs::path& file, int line, const std::string& what) {
    std::ostringstream out;
    out << file.string();
    if (line > 0) out << ":" << line;
    out << ": " << what;
    throw Failure{out.str()};
}

bool Ignored(const std::string& line) { return line.empty() || line[0] == '#'; }

// Cuts the end only, since a leading space in a row counts as a column. Dropping the carriage
// return lets files with Windows line ends pass the width test. A row can't end in a space pixel,
// because it would come up short.
std::string Trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// Entries read "c = N name"; any other line starting with '#' is a comment.
std::map<char, std::uint8_t> ReadLegend(const fs::path& path) {
    std::ifstream in(path);
    if (!in) Fail(path, 0, "cannot open the legend");
    std::map<char, std::uint8_t> legend;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trimmed(line);
        // Tested before the comment rule so that '#' can itself be a legend character: "# = 3
        // wall" defines it, "# wall" is skipped. The shortest entry is five characters, as in "c =
        // 3".
        const bool entry = line.size() >= 5 && line[1] == ' ' && line[2] == '=' && line[3] == ' ';
        if (!entry) {
            if (Ignored(line)) continue;
            Fail(path, number, "expected \"c = N name\": one character, '=', a palette index");
        }
        int index = -1;
        std::istringstream fields(line.substr(4));
        fields >> index;
        // Text that is no number sets index to 0 rather than leaving -1, so the stream has to be
        // tested as well as the range.
        if (!fields || index < 0 || index > 15) Fail(path, number, "palette index out of 0..15");
        if (!legend.emplace(line[0], static_cast<std::uint8_t>(index)).second) {
            Fail(path, number, std::string("character defined twice: '") + line[0] + "'");
        }
    }
    if (legend.empty()) Fail(path, 0, "the legend is empty");
    return legend;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row as read
};

Picture ReadPicture(const fs::path& path, const std::map<char, std::uint8_t>& legend) {
    std::ifstream in(path);
    if (!in) Fail(path, 0, "cannot open the picture");
    Picture picture;
    bool sized = false;
    int rows = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trimmed(line);
        if (!sized) {
            // Comments are recognised only up to the size line. After it '#' is an ordinary legend
            // character and may start a row.
            if (Ignored(line)) continue;
            std::istringstream fields(line);
            std::string word, rest;
            fields >> word >> picture.width >> picture.height;
            // The extra read has to fail: "size 43 60 x" is refused for its fourth word. The upper
            // bound is what the one-byte width and height in Write can hold.
            if (word != "size" || !fields || (fields >> rest) || picture.width < 1 || picture.width > 255 ||
                picture.height < 1 || picture.height > 255) {
                Fail(path, number, "expected \"size W H\" with W and H in 1..255 before the rows");
            }
            sized = true;
            continue;
        }
        // Once all rows are in, a comment is an error like any other text. A blank line before
        // that point reaches the width test instead and fails there with 0 characters.
        if (rows == picture.height) {
            if (line.empty()) continue;
            Fail(path, number, "more than the " + std::to_string(picture.height) + " rows the size gives");
        }
        if (static_cast<int>(line.size()) != picture.width) {
            Fail(path, number,
                 "row " + std::to_string(rows + 1) + " has " + std::to_string(line.size()) +
                     " characters, the size gives " + std::to_string(picture.width));
        }
        for (std::size_t column = 0; column < line.size(); ++column) {
            const auto found = legend.find(line[column]);
            if (found == legend.end()) {
                Fail(path, number,
                     "column " + std::to_string(column + 1) + ": '" + std::string(1, line[column]) +
                         "' is not in the legend");
            }
            picture.pixels.push_back(found->second);
        }
        ++rows;
    }
    if (!sized) Fail(path, 0, "no \"size W H\" line");
    if (rows != picture.height) {
        Fail(path, 0, "has " + std::to_string(rows) + " rows, the size gives " + std::to_string(picture.height));
    }
    return picture;
}

// Goes by the file name without directory and extension. It has to run before Write, so that a
// rejected picture leaves an existing output untouched.
void Check(const fs::path& path, const Picture& picture) {
    const std::string name = path.stem().string();
    bool known = false;
    for (const Expected& expected : kPictures) {
        if (name != expected.name) continue;
        if (picture.width != expected.width || picture.height != expected.height) {
            Fail(path, 0,
                 "is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                     ", the game loads it as " + std::to_string(expected.width) + " x " +
                     std::to_string(expected.height));
        }
        known = true;
        break;
    }
    if (!known) Fail(path, 0, "is not one of the pictures the game loads");
    if (name.size() != 4 || name.rfind("no", 0) != 0 || name[3] != 'd') return;
    // In a target number the next tile covers the last six columns of this
    // one, so the digit (light grey, 3) must stay clear of them.
    for (int row = 0; row < picture.height; ++row) {
        // At width 43 these are columns 37 to 42 counted from zero, reported as 38 to 43. The size
        // test above has already fixed the width, so the start can't be negative.
        for (int column = picture.width - 6; column < picture.width; ++column) {
            if (picture.pixels[static_cast<std::size_t>(row * picture.width + column)] == 3) {
                Fail(path, 0,
                     "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                         ": light grey in the last six columns, which the next digit of a target covers");
            }
        }
    }
}

// Picture has to hold exactly width * height pixels. At 43 by 60 the file is 2 + 2580 bytes; the
// pixel at row 1, column 0 is index 43 in pixels but byte 3 of the file, right below its neighbour
// in the column.
void Write(const fs::path& path, const Picture& picture) {
    std::vector<char> bytes;
    bytes.reserve(2 + picture.pixels.size());
    bytes.push_back(static_cast<char>(picture.width));
    bytes.push_back(static_cast<char>(picture.height));
    for (int column = 0; column < picture.width; ++column) {
        for (int row = 0; row < picture.height; ++row) {
            bytes.push_back(static_cast<char>(picture.pixels[static_cast<std::size_t>(row * picture.width + column)]));
        }
    }
    // Written beside the target and renamed, so a failed run never leaves a
    // half-written picture that looks up to date.
    fs::path temporary = path;
    temporary += ".part";
    {
        // The inner block ends the stream's life, and so closes the file, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail(temporary, 0, "cannot write");
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) Fail(path, 0, "cannot write: " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: asset_compiler LEGEND OUTDIR PICTURE.txt...\n";
        return 2;
    }
    try {
        const auto legend = ReadLegend(argv[1]);
        const fs::path outDir = argv[2];
        // The error_code form keeps std::filesystem from throwing its own exception type, which
        // the catch below doesn't take. A directory that already exists is no error.
        std::error_code error;
        fs::create_directories(outDir, error);
        if (error) Fail(outDir, 0, "cannot create the directory: " + error.message());
        for (int i = 3; i < argc; ++i) {
            const fs::path source = argv[i];
            const Picture picture = ReadPicture(source, legend);
            Check(source, picture);
            fs::path target = outDir / source.stem();
            target += ".ico";
            Write(target, picture);
        }
    } catch (const Failure& failure) {
        std::cerr << "asset_compiler: " << failure.message << "\n";
        return 1;
    }
    return 0;
}
