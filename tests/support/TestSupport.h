#pragma once
// Helpers shared by the tests: scratch folders and media made with the ffmpeg command.

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

namespace vidoria::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `data` to `file`, creating folders.
void WriteFile(const std::filesystem::path& file, const std::string& data);
std::string ReadFile(const std::filesystem::path& file);

// Runs a shell command; returns its exit status, and its output in `output` when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Makes a media file with the ffmpeg command, e.g.
// MakeMedia(dir/"a.mkv", "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg4").
// Fails the calling test (and returns false) when ffmpeg fails.
bool MakeMedia(const std::filesystem::path& out, const std::string& ffmpegArgs);

// A raw DTS file as DVDs carry it: core frames of 2013 bytes (1509.75 kbit/s at 48 kHz),
// `channels` channels of a tone for `seconds`. The ffmpeg command's encoder writes 2012
// bytes at that rate; each of its frames gets one byte of padding and a header that
// says 2013.
bool MakeDvdDts(const std::filesystem::path& out, int channels, double seconds);

// A path quoted for the shell.
std::string Quoted(const std::filesystem::path& p);

// Output of a command that must succeed (a failure fails the calling test).
std::string Output(const std::string& command);

// A file's bytes, and big-endian numbers in them, as disc structures store them.
using Bytes = std::vector<uint8_t>;
Bytes ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const Bytes& bytes);
uint32_t BigEndian32(const Bytes& bytes, size_t at);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace vidoria::test
