/*
 * Records a tone when Off, or On with another pitch, ends it.
 */
#include "machine/speaker.h"

namespace machine {

void Speaker::On(Nanoseconds at, int hz) {
    // The same pitch again continues the tone, keeping its start.
    if (hz_ == hz) return;
    Off(at);
    hz_ = hz;
    since_ = at;
}

void Speaker::Off(Nanoseconds at) {
    if (hz_ == 0) return;
    finished_.push_back({since_, hz_, at - since_});
    hz_ = 0;
}

}  // namespace machine
