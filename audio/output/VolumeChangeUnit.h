#pragma once
// The master volume of the audio engine and the fades that move it. The
// master volume is the sound output's own process-wide gain (the system mixer
// is never changed); every fade-out and volume setting of the players moves
// it, and their fade-ins follow its curve in the voices' own sound. A 32-bit volume carries the left channel in its low
// 16 bits and the right channel in its high 16 bits, each 0 to 65,535.
#include <cstdint>
#include <functional>

namespace yoxa {

uint32_t GetLeftVolume();
uint32_t GetRightVolume();
uint32_t GetDeviceVolume();
void SetDeviceVolume(uint32_t volume);
void SetLeftVolume(uint32_t value);
void SetRightVolume(uint32_t value);
// Writes left + right x 65,536.
void SetChannelVolumes(uint32_t left, uint32_t right);

inline constexpr int32_t kDefaultFadeSteps = 400;
// Kinds 0 (close), 1 (stop or jump) and 2 (pause) fade from volume down to
// silence, kind 3 fades up from silence to volume; steps + 1 writes, one per
// step of stepMilliseconds. Steps 0 means 400. A step of no milliseconds
// writes only the last step (after kind 3's silence): at no pace the output's
// next buffer would take whichever step the fade had reached. Blocks the
// calling thread.
void FadeVolume(int32_t steps, int32_t kind, uint32_t volume, int32_t stepMilliseconds = 1);

// The fade-in of a start or a resume is kind 3's curve applied by the voice
// to its own sound (TSoundVoice::FadeIn), so it begins with the sound however
// far ahead of the listener the output mixes; the master volume stays where
// it is. The steps a fade takes (0 means 400), and the wait that keeps the
// fade's time on the calling thread, as FadeVolume blocks it: steps + 1 steps
// of stepMilliseconds (none at no pace).
int32_t FadeStepsOrDefault(int32_t steps);
void WaitForFade(int32_t steps, int32_t stepMilliseconds = 1);

// The louder channel's value (both silent: sets 40,000 and returns it); keeps
// the proportion of the two channels for SetMasterVolume.
uint32_t InitMasterVolume();
// The louder channel takes the value, the other keeps its proportion.
void SetMasterVolume(uint32_t value);

// Every volume write goes here as well (tests and the player window's display
// follow the fades through it); unset by default.
void SetVolumeWriteObserver(std::function<void(uint32_t volume)> observer);

}  // namespace yoxa
