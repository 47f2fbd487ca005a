// Run under the client's program name by the tests of ending client
// processes: waits until the file named by its argument exists, then ends
// every client process of its user, itself last.
#include <filesystem>
#include <thread>

#include "shell/app/KillYoXa.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (int i = 0; i < 60000 && !std::filesystem::exists(argv[1]); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  yoxa::KillClientProcesses();
  return 3;  // reached only when the helper was not ended with the others
}
