// The frame's saved exit handler and cursor shape back as a freshly loaded program has them, so that a
// run in a process that ran the program before starts as the first run did.
#pragma once

namespace frame {

// Every record of this subsystem that outlives a run, to its value at load time.
void ResetRunState();

}  // namespace frame
