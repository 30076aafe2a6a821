#include "host/state_json.h"

#include "format/json.h"

namespace host {
namespace {

// Exact times keep the form they have always had in the page's state: six places.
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
    format::JsonWriter json;
    json.Object();
    json.Key("t").Int(m.Now() / machine::kMillisecond);
    json.Key("mode").Int(m.Video().Mode());
    json.Key("ticks").Int(m.TickCount());
    json.Key("mouse").Array().Int(mouse.X()).Int(mouse.Y()).EndArray();
    json.Key("ratio").Array().Int(mouse.RatioX()).Int(mouse.RatioY()).EndArray();
    for (const std::string& field : fields) json.Members(field);
    json.Key("tones").Array();
    const auto& tones = m.Beeper().Finished();
    for (std::size_t i = firstTone; i < tones.size(); ++i) {
        json.Array()
            .Raw(Milliseconds(tones[i].start, times, false))
            .Int(tones[i].hz)
            .Raw(Milliseconds(tones[i].length, times, true))
            .EndArray();
    }
    return json.EndArray().EndObject().Text();
}

}  // namespace host
