#include "board/deal.h"

#include <date/tz.h>

#include <chrono>
#include <cstdlib>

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
    if (name.empty() || name.size() > 64) return false;
    try {
        date::locate_zone(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string DealDay(DealEvery every, const std::string& zone, std::time_t when) {
    const auto local = date::locate_zone(zone)->to_local(std::chrono::sys_seconds(std::chrono::seconds(when)));
    date::year_month_day day{std::chrono::floor<date::days>(local)};
    if (every == DealEvery::Week) {
        // Back to the Monday by the calendar alone, apart from any change of the clocks.
        const date::sys_days days{day};
        day = date::year_month_day{days - (date::weekday(days) - date::Monday)};
    }
    return date::format("%F", day);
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
