#pragma once
// At most four instances of the desktop program run at once, and other programs steer and
// watch them through Unix datagram sockets in a private per-user folder:
//
//   $XDG_RUNTIME_DIR/Vidoria/          (or /tmp/Vidoria-<uid>, mode 0700)
//     slot-0.lock .. slot-3.lock       an instance holds the lowest free one with flock
//     slot-0.sock .. slot-3.sock       its command socket
//     listeners/*.sock                 controllers' sockets; every notification goes to each
//
// A command or a notification is one datagram of two native 32-bit integers
// {wParam, lParam}. wParam = instance number * 256 + code. Commands use code 1 and carry
// the command (0..16) in lParam; notifications carry the codes 2..10 with their value.
// A further instance forwards its command line as one datagram of its own kind.
//
// The kernel drops a flock when its process ends in any way, so a slot whose holder was
// killed is free again at once; its stale socket file is replaced by the next holder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

constexpr int kMaxInstances = 4;
constexpr int32_t kCommandCode = 1;
constexpr int32_t kLastCommand = 16;

// Notification codes.
enum TNotification : int32_t {
  ntConversionStarted = 2,
  ntConversionProgress = 3,  // 65536ths
  ntConversionEnded = 4,     // 1 success, 0 failure
  ntCopyStarted = 5,
  ntCopyProgress = 6,        // 65535ths
  ntCopyEnded = 7,           // 1 success, 0 failure
  ntBurnStarted = 8,
  ntBurnProgress = 9,        // 65535ths
  ntBurnEnded = 10,          // 1 success, 0 failure
};

// The private folder: created when missing, refused (false, with the reason) when it is
// not a real folder owned by this user and closed to everybody else.
bool InstanceFolder(std::filesystem::path& folder, std::string* error);
// The same check for a given folder (created with mode 0700 when missing).
bool PrivateFolder(const std::filesystem::path& folder, std::string* error);

// What one received datagram means to instance `instance`.
struct TRemoteMessage {
  enum Kind { Command, CommandLine, Ignored } kind = Ignored;
  int command = -1;                   // Command: 0..16
  std::vector<std::string> args;      // CommandLine: the raw arguments
  std::filesystem::path folder;       // CommandLine: the sender's working folder
  std::string why;                    // Ignored: the reason, for the log
};
TRemoteMessage DecodeDatagram(std::string_view data, int instance);
std::string EncodeMessage(int32_t wParam, int32_t lParam);
std::string EncodeCommandLine(const std::vector<std::string>& args, const std::filesystem::path& workingFolder);

class TAppInstance {
 public:
  // An empty folder means InstanceFolder().
  explicit TAppInstance(std::filesystem::path folder = {});
  ~TAppInstance();
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;

  // Takes the lowest free slot and opens its socket. False when all are taken (Full())
  // or the folder or socket cannot be used (Error()).
  bool Acquire();
  bool Full() const { return full_; }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Folder() const { return folder_; }

  // 0..3 while a slot is held, else -1.
  int Number() const { return number_; }
  // The command socket (non-blocking), for an event loop to watch.
  int SocketFd() const { return socket_; }
  // Every datagram waiting on the socket, decoded; never blocks.
  std::vector<TRemoteMessage> Receive();
  // Sends {Number() * 256 + code, value} to every listener without waiting for any.
  void Notify(int32_t code, int32_t value) const;

  static std::filesystem::path SocketPath(const std::filesystem::path& folder, int slot);
  static std::filesystem::path ListenerFolder(const std::filesystem::path& folder);

 private:
  void Release();
  std::filesystem::path folder_;
  int number_ = -1;
  int lock_ = -1;
  int socket_ = -1;
  bool full_ = false;
  std::string error_;
};

// Sends one datagram to a slot's socket; false with the reason when nobody takes it.
bool SendDatagram(const std::filesystem::path& folder, int slot, std::string_view data, std::string* error);
// Hands a command line to the running instance with the lowest slot that takes it.
// Returns that slot, or -1 with the reason.
int ForwardCommandLine(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       const std::filesystem::path& workingFolder, std::string* error);

}  // namespace vidoria
