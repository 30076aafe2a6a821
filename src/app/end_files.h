// What every way of running zifron does at its end and on a failure.
#pragma once

#include <string>

#include "host/options.h"
#include "machine/machine.h"

namespace app {

// Says "zifron: MESSAGE" on standard error and gives the exit code 2.
int Fail(const std::string& message);

// What the run leaves behind on request: the text screen and the last
// picture. Gives `code`.
int WriteEndFiles(const host::Options& options, const machine::Machine& pc, int code);

}  // namespace app
