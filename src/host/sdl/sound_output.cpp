/*
 * Plays machine sound through SDL's audio queue as mono float samples. Switch hands speaker
 * changes to synth_, Feed renders up to a machine time and queues the result, and PlayOut lets the
 * last of it sound. With no device, device_ is 0 and all three do nothing, so the host runs on
 * silently.
 */
#include "host/sdl/sound_output.h"

#include <algorithm>
#include <cstdio>

#include "machine/machine.h"

namespace host {
namespace {

constexpr int kSampleRate = 48000;
constexpr int kDeviceSamples = 256;
constexpr float kVolume = 0.2f;

}  // namespace

SoundOutput::Device SoundOutput::Open(bool mute) {
    Device opened{0, kSampleRate, kDeviceSamples};
    if (mute) return opened;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zifron: no sound (%s)\n", SDL_GetError());
        return opened;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kDeviceSamples;
    SDL_AudioSpec have{};
    // Only the rate may differ from the request; SDL converts the rest, so Feed can queue mono
    // floats whatever the hardware takes.
    opened.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!opened.id) {
        std::fprintf(stderr, "zifron: no sound (%s)\n", SDL_GetError());
        return opened;
    }
    opened.rate = have.freq;
    opened.samples = have.samples > 0 ? have.samples : kDeviceSamples;
    SDL_PauseAudioDevice(opened.id, 0);
    return opened;
}

SoundOutput::SoundOutput(bool mute) : SoundOutput(Open(mute)) {}

SoundOutput::SoundOutput(const Device& device)
    : device_(device.id), deviceSamples_(device.samples), synth_(device.rate, kVolume) {}

SoundOutput::~SoundOutput() {
    if (device_) SDL_CloseAudioDevice(device_);
}

void SoundOutput::Switch(machine::Nanoseconds at, int hz) {
    if (device_) synth_.Switch(at, hz);
}

void SoundOutput::Feed(machine::Nanoseconds until) {
    if (!device_) return;
    // Read before Render moves it on, so that QuietSince looks at just this chunk.
    const machine::Nanoseconds from = synth_.RenderedUntil();
    chunk_.clear();
    synth_.Render(until, chunk_);
    const auto queued = static_cast<int>(SDL_GetQueuedAudioSize(device_) / sizeof(float));
    if (queued == 0 && playing_ && !synth_.QuietSince(from)) ++underruns_;
    // Keep two device buffers queued: enough to ride out a late hand-over,
    // little enough to stay within a frame of the picture. Only silence is
    // added or left out for that, so tones keep their lengths.
    const int target = 2 * deviceSamples_;
    const auto size = static_cast<int>(chunk_.size());
    if (synth_.QuietSince(from)) {
        if (queued + size < target) {
            // With a target of 512, 100 queued and 200 new samples, 212 zeros go in front.
            chunk_.insert(chunk_.begin(), static_cast<std::size_t>(target - queued - size), 0.0f);
        }
        // At the same target, with 1100 queued and 800 new, 588 are too many and 212 stay.
        if (queued > 2 * target) chunk_.resize(static_cast<std::size_t>(std::max(0, size - (queued - target))));
    }
    if (!chunk_.empty()) {
        SDL_QueueAudio(device_, chunk_.data(), static_cast<Uint32>(chunk_.size() * sizeof(float)));
        playing_ = true;
    }
}

void SoundOutput::PlayOut() {
    if (!device_) return;
    Feed(synth_.RenderedUntil() + 20 * machine::kMillisecond);
    // Waits at most 50 times 5 ms, so a stalled device cannot hold up the end for long.
    for (int i = 0; i < 50 && SDL_GetQueuedAudioSize(device_) > 0; ++i) SDL_Delay(5);
}

}  // namespace host
