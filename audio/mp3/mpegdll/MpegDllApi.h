#pragma once
// The entry points and stream callbacks of the MPEG decoder library, as the
// binding (TMPEGPlayer) and the library itself see them. Every loaded copy of
// the library holds one decoder; the entry points carry no decoder handle.
#include <cstdint>

extern "C" {

// Stream callbacks: the caller's context given to Open comes first, then the
// stream context that the open callback returned.
typedef void (*TMpegOpenStreamProc)(void* context, uint8_t* nonSeekable, void** streamContext);
typedef void (*TMpegCloseStreamProc)(void* context, void* streamContext);
typedef void (*TMpegRestartStreamProc)(void* context, void* streamContext, uint8_t* result);
typedef void (*TMpegReadStreamProc)(void* context, void* streamContext, void* buffer, int32_t bytesToRead,
                                    int32_t* bytesRead, uint8_t* result);
// Move method 0 from the start, 1 from the current position, 2 from the end.
typedef void (*TMpegSeekStreamProc)(void* context, void* streamContext, int32_t distance, int32_t moveMethod,
                                    int32_t* newPosition);
typedef void (*TMpegStreamSizeProc)(void* context, void* streamContext, int32_t* size);

typedef int32_t (*TMpegInitProc)();
typedef void (*TMpegDeinitProc)();
// fileName: the named file, or none with streamFlag 1 (data through the callbacks).
typedef void (*TMpegOpenProc)(const char* fileName, int32_t streamFlag, TMpegOpenStreamProc open,
                              TMpegCloseStreamProc close, TMpegRestartStreamProc restart, TMpegReadStreamProc read,
                              TMpegSeekStreamProc seek, TMpegStreamSizeProc size, void* context);
// 0: started. endFlag becomes non-zero once the last sound has gone to the
// output; the library then wakes every futex waiter on the aligned 32-bit word
// that holds the byte (MpegEndFlagWord), so the caller learns of the end at
// once instead of by polling.
typedef int32_t (*TMpegPlayProc)(int32_t startMs, int32_t endMs, uint8_t* endFlag);
// 0: pause, 1: resume.
typedef void (*TMpegPauseProc)(int32_t resume);
typedef void (*TMpegVoidProc)();
typedef void (*TMpegSetPriorityProc)(int32_t priority);
// Device 0: the sound output; 2: raw PCM into fileName, as fast as it decodes.
typedef void (*TMpegSetOutputDeviceProc)(int32_t device, const char* fileName);
typedef int32_t (*TMpegIntProc)();
typedef void (*TMpegSeekProc)(int32_t positionMs);
// The sound that follows fades in from silence in the output's own frames
// (TSoundVoice::FadeIn): the sound playing or paused from its next frame,
// and the first of the next playback. Steps of no time: no fade.
typedef void (*TMpegFadeInProc)(int32_t steps, int32_t stepMs);

}  // extern "C"

namespace yoxa {

// The aligned 32-bit word that holds an end-flag byte: what the library wakes
// and the caller sleeps on.
inline uint32_t* MpegEndFlagWord(uint8_t* endFlag) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(endFlag) & ~static_cast<uintptr_t>(3));
}

// The library's error codes (LastError).
enum TMpegLibraryError : int32_t {
  kMpegNoError = 0,
  kMpegInternalError = 1,
  kMpegIncorrectMode = 2,
  kMpegInputStreamError = 3,
  kMpegNonSeekable = 4,
  kMpegOutputFailure = 5,
};

// The nineteen exports, in the order the binding binds them.
inline constexpr const char* kMpegExportNames[19] = {
    "init",        "deinit",          "Open",           "Play",      "Pause", "Restart",   "Stop",         "Close",
    "SetPriority", "SetOutputDevice", "GetCurrentPos",  "GetLength", "Seek",  "LastError", "GetFrequency", "GetBitrate",
    "GetLayer",    "GetPlayerMode",   "ResetPlayerMode"};
// Beside them, the fade-in of the next sound: a fade timed by the clock on
// the master volume would miss a sound the output takes later.
inline constexpr const char kMpegFadeInExportName[] = "FadeIn";

}  // namespace yoxa
