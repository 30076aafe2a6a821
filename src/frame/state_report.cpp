#include "frame/state_report.h"

#include <string>

#include "display/messages.h"
#include "display/pointer.h"

namespace frame {
namespace {

std::string Field(const char* name, const std::string& value) { return std::string("\"") + name + "\":" + value; }
std::string Pair(int a, int b) { return "[" + std::to_string(a) + "," + std::to_string(b) + "]"; }

}  // namespace

std::string ProgramStateFields() {
    std::string out;
    auto add = [&out](const char* name, const std::string& value) {
        if (!out.empty()) out += ",";
        out += Field(name, value);
    };
    add("language", std::to_string(display::language));
    add("pointer", Pair(display::pointerX, display::pointerY));
    return out;
}

}  // namespace frame
