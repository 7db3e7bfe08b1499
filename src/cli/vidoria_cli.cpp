// vidoria-cli: builds DVD folders from video files without the desktop program.
#include "U_Cli.h"
#include "engine/U_Session.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace {
std::atomic<bool> gInterrupted{false};
void OnInterrupt(int) { gInterrupted.store(true); }
}  // namespace

int main(int argc, char** argv) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  vidoria::QuietenMediaLibraries();
  return vidoria::cli::Run(argc, argv, std::cout, std::cerr, gInterrupted);
}
