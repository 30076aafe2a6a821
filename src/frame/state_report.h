// The program's part of a host's state line: its globals as JSON members.
#pragma once

#include <string>

namespace frame {

std::string ProgramStateFields();

}  // namespace frame
