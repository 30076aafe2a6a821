/*
 * Builds the state line by appending to one string, front to back. The host's fields go in
 * verbatim, so they must already be valid JSON members with their strings escaped.
 */
#include "host/state_json.h"

namespace host {
namespace {

std::string Pair(long a, long b) { return "[" + std::to_string(a) + "," + std::to_string(b) + "]"; }

std::string Milliseconds(machine::Nanoseconds time, ToneTimes times, bool rounded) {
    if (times == ToneTimes::Exact) return std::to_string(static_cast<double>(time) / machine::kMillisecond);
    // Adding half a millisecond before the division rounds to the nearest; without it the fraction
    // is cut off. 2.7 ms gives 2 as a start but 3 as a length.
    return std::to_string((time + (rounded ? machine::kMillisecond / 2 : 0)) / machine::kMillisecond);
}

}  // namespace

std::string StateJson(const machine::Machine& m, const std::vector<std::string>& fields, std::size_t firstTone,
                      ToneTimes times) {
    const auto& mouse = m.Rodent();
    std::string json = "{\"t\":" + std::to_string(m.Now() / machine::kMillisecond);
    json += ",\"mode\":" + std::to_string(m.Video().Mode());
    json += ",\"ticks\":" + std::to_string(m.TickCount());
    json += ",\"mouse\":" + Pair(mouse.X(), mouse.Y());
    json += ",\"ratio\":" + Pair(mouse.RatioX(), mouse.RatioY());
    for (const std::string& field : fields) {
        // The comma comes with the field, so an empty one leaves no stray comma.
        if (!field.empty()) json += "," + field;
    }
    json += ",\"tones\":[";
    const auto& tones = m.Beeper().Finished();
    // With `firstTone` at or past the end the list stays empty, "tones":[].
    for (std::size_t i = firstTone; i < tones.size(); ++i) {
        if (i > firstTone) json += ",";
        json += "[" + Milliseconds(tones[i].start, times, false) + "," + std::to_string(tones[i].hz) + "," +
                Milliseconds(tones[i].length, times, true) + "]";
    }
    return json + "]}";
}

}  // namespace host
