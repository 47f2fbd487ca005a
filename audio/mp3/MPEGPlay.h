#pragma once
// TMPEGPlayer drives one loaded copy of the MPEG decoder library: it loads the
// library by file name, binds its nineteen entry points, feeds it compressed
// data through the six stream callbacks, starts, pauses, resumes, stops and
// closes it, and reports the position from a timer on the UI thread. The end
// of the sound is reported as soon as the library raises it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/mp3/mpegdll/MpegDllApi.h"
#include "platform/Errors.h"

namespace yoxa {

class TMPEGError : public EYoxaError {
 public:
  TMPEGError(int32_t code, const std::string& message) : EYoxaError(message), Code(code) {}
  int32_t Code;
};

// The message of a library error code ("Internal decoder error" ...).
std::string MpegErrorText(int32_t code);

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

class TMPEGPlayer;
using TOpenStreamEvent = std::function<void(TMPEGPlayer* sender, bool& Nonseekable, void*& Context)>;
using TCloseStreamEvent = std::function<void(TMPEGPlayer* sender, void* Context)>;
using TRestartStreamEvent = std::function<void(TMPEGPlayer* sender, void* Context, bool& res)>;
using TReadStreamEvent = std::function<void(TMPEGPlayer* sender, void* Context, void* read_buffer,
                                            int32_t nNumberOfBytesToRead, int32_t& nNumberOfBytesRead, bool& res)>;
using TSeekStreamEvent =
    std::function<void(TMPEGPlayer* sender, void* Context, int32_t numbytes, int32_t MoveMethod, int32_t& res)>;
using TGetStreamSizeEvent = std::function<void(TMPEGPlayer* sender, void* Context, int32_t& res)>;
using TPosUpdateEvent = std::function<void(TMPEGPlayer* sender, int32_t Pos, int32_t Len)>;
using TMpegNotifyEvent = std::function<void(TMPEGPlayer* sender)>;

class TPositionTimer;
class TEndWatch;

// The end-flag byte the library sets, inside the aligned word it wakes.
union alignas(4) TMpegEndWord {
  uint32_t Word;
  uint8_t Bytes[4];  // [0] the end flag, [1] set when its watch ends
};

class TMPEGPlayer {
 public:
  TMPEGPlayer();
  TMPEGPlayer(const TMPEGPlayer&) = delete;
  TMPEGPlayer& operator=(const TMPEGPlayer&) = delete;
  ~TMPEGPlayer();

  // Properties.
  std::string PathToDLL;
  bool FromStream = false;
  bool AutoPlay = false;
  bool UseTimer = false;
  int32_t StartPos = 0;
  int32_t EndPos = 0;
  std::string OutFilename;
  const std::string& StreamName() const { return StreamName_; }
  // Closes an open stream.
  void SetStreamName(const std::string& name);
  int32_t TimerFreq() const { return TimerFreq_; }
  // 0 clears UseTimer.
  void SetTimerFreq(int32_t milliseconds);
  TPlayPriority PlayerPriority() const;
  void SetPlayerPriority(TPlayPriority priority);
  TOutputDevice OutputDevice() const { return DeviceCode_ != 0 ? TOutputDevice::pcmfile : TOutputDevice::wavemapper; }
  void SetOutputDevice(TOutputDevice device);
  int32_t PlayedXTimes() const { return PlayedXTimes_; }

  // Events; the stream events run on the library's threads.
  TOpenStreamEvent OnOpenStream;
  TCloseStreamEvent OnCloseStream;
  TRestartStreamEvent OnRestartStream;
  TReadStreamEvent OnReadStream;
  TSeekStreamEvent OnSeekStream;
  TGetStreamSizeEvent OnGetStreamSize;
  // On the UI thread, from the position timer.
  TPosUpdateEvent OnPosUpdate;
  TMpegNotifyEvent OnPlayEnd;

  // Operations: TMPEGError with code 0 when no library is loaded, and with the
  // library's code after a failing call.
  void LoadDecoder(const std::string& fileName);
  void UnloadDecoder();
  void OpenStream();
  void Close();
  void Play();
  void Pause(bool pause);
  void Stop();
  void Restart();
  void Seek(int32_t milliseconds);
  // The sound that follows fades in from silence in the output's frames:
  // what plays or is paused from its next frame, and the next Play's start.
  void FadeIn(int32_t steps, int32_t stepMilliseconds);
  int32_t GetCurrentPos();
  int32_t GetLength();

  bool Loaded() const { return LibraryHandle_ != nullptr; }
  bool StreamOpened() const { return StreamOpened_; }
  bool Playing() const { return Playing_; }
  bool Paused() const { return Paused_; }
  // The library has played the sound to its end.
  bool EndReached() const;
  int32_t SongLength() const { return SongLength_; }

 private:
  struct TEntryPoints {
    TMpegInitProc init = nullptr;
    TMpegDeinitProc deinit = nullptr;
    TMpegOpenProc Open = nullptr;
    TMpegPlayProc Play = nullptr;
    TMpegPauseProc Pause = nullptr;
    TMpegVoidProc Restart = nullptr;
    TMpegVoidProc Stop = nullptr;
    TMpegVoidProc Close = nullptr;
    TMpegSetPriorityProc SetPriority = nullptr;
    TMpegSetOutputDeviceProc SetOutputDevice = nullptr;
    TMpegIntProc GetCurrentPos = nullptr;
    TMpegIntProc GetLength = nullptr;
    TMpegSeekProc Seek = nullptr;
    TMpegIntProc LastError = nullptr;
    TMpegIntProc GetFrequency = nullptr;
    TMpegIntProc GetBitrate = nullptr;
    TMpegIntProc GetLayer = nullptr;
    TMpegIntProc GetPlayerMode = nullptr;
    TMpegIntProc ResetPlayerMode = nullptr;
    TMpegFadeInProc FadeIn = nullptr;
  };

  void RequireLoaded() const;
  void Check();
  void StartTimer();
  void TimerTick();

  static void OpenStreamProc(void* context, uint8_t* nonSeekable, void** streamContext);
  static void CloseStreamProc(void* context, void* streamContext);
  static void RestartStreamProc(void* context, void* streamContext, uint8_t* result);
  static void ReadStreamProc(void* context, void* streamContext, void* buffer, int32_t bytesToRead, int32_t* bytesRead,
                             uint8_t* result);
  static void SeekStreamProc(void* context, void* streamContext, int32_t distance, int32_t moveMethod,
                             int32_t* newPosition);
  static void StreamSizeProc(void* context, void* streamContext, int32_t* size);

  void* LibraryHandle_ = nullptr;
  TEntryPoints Entry_;
  std::string StreamName_;
  int32_t TimerFreq_ = 0;
  int32_t PriorityValue_ = 0;
  int32_t DeviceCode_ = 0;
  std::atomic<bool> StreamOpened_{false};
  std::atomic<bool> Playing_{false};
  std::atomic<bool> Paused_{false};
  TMpegEndWord EndWord_{0};  // the flag is written by the library's thread
  std::atomic<int32_t> PlayedXTimes_{0};
  std::atomic<int32_t> SongLength_{0};
  std::atomic<int32_t> LastErrorCode_{0};
  std::unique_ptr<TPositionTimer> PositionTimer_;
  std::unique_ptr<TEndWatch> EndWatch_;
};

}  // namespace yoxa
