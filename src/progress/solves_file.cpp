#include "progress/solves_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace progress {
namespace {

constexpr double kMostSeconds = 3600;
constexpr int kMostWrong = 100000;
constexpr std::size_t kMostSolves = 60;

bool DateReads(std::string_view d) {
    static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    if (d.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (kShape[i] == 'd' ? d[i] < '0' || d[i] > '9' : d[i] != kShape[i]) return false;
    }
    return DayOf(std::string(d)).has_value();
}

bool NameReads(std::string_view n) {
    return n.size() <= 80 && std::all_of(n.begin(), n.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                      c == '_' || c == '-';
           });
}

std::optional<int> Number(std::string_view text, int least, int most) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= least) || !(value <= most))
        return std::nullopt;
    return value;
}

// Plain digits with at most three after the point: the game gives two.
constexpr int kDecimals = 3;

std::optional<double> Seconds(std::string_view text) {
    char digits[32];
    const std::size_t point = text.find('.');
    if (text.empty() || text.size() >= sizeof digits || point == 0 || point + 1 == text.size() ||
        (point != std::string_view::npos && text.size() - point - 1 > kDecimals) ||
        std::count(text.begin(), text.end(), '.') > 1 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        return std::nullopt;
    }
    std::memcpy(digits, text.data(), text.size());
    digits[text.size()] = '\0';
    const double value = std::strtod(digits, nullptr);
    if (!(value <= kMostSeconds)) return std::nullopt;
    return value;
}

// The fewest decimals that read back as the value, to three.
std::string SecondsText(double value) {
    value = std::clamp(value, 0.0, kMostSeconds);
    char text[32];
    for (int decimals = 0;; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        if (decimals == kDecimals || std::strtod(text, nullptr) == value) return text;
    }
}

std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<Solve> ReadSolve(std::string_view text) {
    const auto f = Split(text, ':');
    if (f.size() != 4 || f[1].size() != 4) return std::nullopt;
    Solve s;
    const auto target = Number(f[0], 1, 60);
    const auto seconds = Seconds(f[2]);
    const auto wrong = Number(f[3], 0, kMostWrong);
    if (!target || !seconds || !wrong) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (f[1][i] < '1' || f[1][i] > '9') return std::nullopt;
        s.digits[i] = f[1][i] - '0';
    }
    if (f[1][3] != '+' && f[1][3] != '-') return std::nullopt;
    s.target = *target;
    s.sign = f[1][3];
    s.seconds = *seconds;
    s.wrongBefore = *wrong;
    return s;
}

std::optional<KeptGame> ReadLine(std::string_view line) {
    const auto f = Split(line, ',');
    if (f.size() != 5 || Number(f[0], kSolvesVersion, kSolvesVersion) == std::nullopt) return std::nullopt;
    if (!DateReads(f[1]) || !NameReads(f[2])) return std::nullopt;
    const auto wrongAfter = Number(f[3], 0, kMostWrong);
    if (!wrongAfter) return std::nullopt;
    KeptGame kept{{std::string(f[1]), {}, *wrongAfter}, std::string(f[2])};
    if (!f[4].empty()) {
        const auto solves = Split(f[4], ' ');
        if (solves.size() > kMostSolves) return std::nullopt;
        for (const std::string_view s : solves) {
            const auto solve = ReadSolve(s);
            if (!solve) return std::nullopt;
            kept.game.solves.push_back(*solve);
        }
    }
    return kept;
}

}  // namespace

std::string SolvesLine(const KeptGame& kept) {
    std::string line = std::to_string(kSolvesVersion) + "," + kept.game.date + "," + kept.replay + "," +
                       std::to_string(kept.game.wrongAfter) + ",";
    for (std::size_t i = 0; i < kept.game.solves.size(); ++i) {
        const Solve& s = kept.game.solves[i];
        const std::string seconds = SecondsText(s.seconds);
        line += (i ? " " : "") + std::to_string(s.target) + ":" + std::to_string(s.digits[0]) +
                std::to_string(s.digits[1]) + std::to_string(s.digits[2]) + s.sign + ":" + seconds + ":" +
                std::to_string(s.wrongBefore);
    }
    return line + "\r\n";
}

std::vector<KeptGame> ReadSolves(std::string_view text) {
    std::vector<KeptGame> games;
    // A last line without its line end was cut off on the way to the disk.
    const std::size_t whole = text.rfind('\n');
    text = whole == std::string_view::npos ? std::string_view() : text.substr(0, whole + 1);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kLongestLine) continue;
        if (auto kept = ReadLine(line)) games.push_back(std::move(*kept));
    }
    return games;
}

}  // namespace progress
