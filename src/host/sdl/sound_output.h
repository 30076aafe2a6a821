// The PC speaker through the sound card: the synthesised wave queued on an
// SDL audio device a little ahead of the device's reading.
#pragma once

#include <SDL.h>

#include <vector>

#include "host/sdl/speaker_synth.h"
#include "machine/cost.h"

namespace host {

class SoundOutput {
public:
    // Silent, with no device opened, if `mute` or the device will not open.
    explicit SoundOutput(bool mute);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // The speaker went on (hz > 0) or off at machine time `at`.
    void Switch(machine::Nanoseconds at, int hz);
    // Queues what the speaker played up to machine time `until`.
    void Feed(machine::Nanoseconds until);
    // Whether anything sounds from machine time `at` on.
    [[nodiscard]] bool SoundingSince(machine::Nanoseconds at) const { return device_ && !synth_.QuietSince(at); }
    // After the run: lets the last sound play out.
    void PlayOut();
    // How often the device ran dry while a tone played.
    [[nodiscard]] int Underruns() const { return underruns_; }

private:
    struct Device {
        SDL_AudioDeviceID id = 0;
        int rate = 0, samples = 0;
    };
    static Device Open(bool mute);
    explicit SoundOutput(const Device& device);

    SDL_AudioDeviceID device_ = 0;
    int deviceSamples_;
    SpeakerSynth synth_;
    std::vector<float> chunk_;
    bool playing_ = false;
    int underruns_ = 0;
};

}  // namespace host
