#include "board/deal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "board/secrets.h"

namespace board {

std::optional<DealEvery> DealEveryFrom(const std::string& name) {
    if (name.empty()) return DealEvery::Never;
    if (name == "day") return DealEvery::Day;
    if (name == "week") return DealEvery::Week;
    return std::nullopt;
}

const char* DealEveryName(DealEvery every) {
    switch (every) {
    case DealEvery::Day: return "day";
    case DealEvery::Week: return "week";
    case DealEvery::Never: break;
    }
    return "";
}

bool IsTimeZone(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '_' || c == '-' || c == '+';
        if (!plain) return false;
    }
    if (name == "UTC") return true;
    const char* dir = std::getenv("TZDIR");
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(dir ? dir : "/usr/share/zoneinfo") / name, error);
}

namespace {

// The C library knows zones only through TZ, which is the whole process's:
// every conversion here holds the lock, and no other part of the board reads local time.
std::tm LocalTime(const std::string& zone, std::time_t when) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string wanted = zone == "UTC" ? "UTC0" : ":" + zone;
    const char* now = std::getenv("TZ");
    if (!now || wanted != now) {
        setenv("TZ", wanted.c_str(), 1);
        tzset();
    }
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

std::string Date(const std::tm& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text;
}

}  // namespace

std::string DealDay(DealEvery every, const std::string& zone, std::time_t when) {
    std::tm local = LocalTime(zone, when);
    if (every != DealEvery::Week) return Date(local);
    // Back to the Monday by the calendar alone, apart from any change of the clocks.
    const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                           std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                           std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    const std::chrono::sys_days days{date};
    const std::chrono::year_month_day monday{days - (std::chrono::weekday(days) - std::chrono::Monday)};
    local.tm_year = static_cast<int>(monday.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(monday.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(monday.day()));
    return Date(local);
}

std::uint32_t DealSeed(const std::string& salt, const std::string& code, const std::string& day) {
    const std::string hash = Sha256Hex(salt + "\n" + code + "\n" + day);
    return static_cast<std::uint32_t>(std::stoul(hash.substr(0, 8), nullptr, 16));
}

std::time_t BoardNow() {
    static const std::optional<std::time_t> start = []() -> std::optional<std::time_t> {
        const char* text = std::getenv("ZIFRON_BOARD_NOW");
        std::tm utc{};
        if (!text || !strptime(text, "%Y-%m-%dT%H:%M:%SZ", &utc)) return std::nullopt;
        return timegm(&utc);
    }();
    static const auto started = std::chrono::steady_clock::now();
    const std::time_t real = std::time(nullptr);
    if (!start) return real;
    return *start +
           std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace board
