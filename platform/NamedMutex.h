#pragma once
// Named mutexes between processes: the single-instance test of YoXaLive and
// Updrift and the numbered locks that must not clash with another copy's.
// A mutex is an flock on a lock file under $XDG_RUNTIME_DIR (else a private
// /tmp/yoxa-<uid>/), so it is released when its holder ends, however it ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace yoxa {

class TNamedMutex {
 public:
  // Nothing is taken yet. The name is reduced to a bare file name.
  explicit TNamedMutex(std::string_view name);
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;
  // Releases the mutex when this object holds it.
  ~TNamedMutex();

  // Takes the mutex when nobody holds it; true when this object holds it
  // (now or already). False while another holder (another process or another
  // TNamedMutex object of the same name) has it. Throws EFileError when the
  // lock folder or file cannot be used.
  bool TryAcquire();
  // The client's "create the named mutex and ask whether it already existed":
  // takes the mutex when free and returns whether another holder had it.
  bool AlreadyExists() { return !TryAcquire(); }
  bool Held() const { return Fd_ >= 0; }
  void Release();

  // Whether some holder has the mutex of that name now (the mutex is not kept).
  static bool Exists(std::string_view name);

  const std::filesystem::path& LockFile() const { return LockFile_; }
  // The folder of the lock files; made 0700 when it is our fallback folder.
  static std::filesystem::path LockFolder();

 private:
  std::filesystem::path LockFile_;
  int Fd_ = -1;
};

}  // namespace yoxa
