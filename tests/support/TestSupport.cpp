/*
 * Test helpers that make scratch folders, read and write whole files, run shell commands and build
 * media with the ffmpeg command. MakeMedia and Output go through RunCommand, which folds stderr
 * into the captured text, and they report a failure to gtest as well as through their result.
 * MakeDvdDts builds on MakeMedia and ReadFile to rewrite the encoder's output frame by frame.
 * TempDir and ScopedEnv undo what they change in their destructors, so each object's lifetime
 * bounds its effect.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vidoria::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer; the
  // folder it makes is readable and writable by the owner only.
  std::string pattern = (fs::temp_directory_path() / "vidoria-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first so that remove_all can enter folders a test made
  // unreadable; the error_code overloads keep the destructor from throwing, so a failed cleanup
  // leaves the folder behind without notice.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& file, const std::string& data) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int RunCommand(const std::string& command, std::string* output) {
  // Appending 2>&1 puts stderr into the captured text, so failure messages from the command appear
  // in `output`.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (output) *output = out;
  // A command ended by a signal gives -1, like a failed popen; otherwise the shell's exit code,
  // e.g. 127 when the program is not found.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeMedia(const fs::path& out, const std::string& ffmpegArgs) {
  std::string log;
  // Only the output path is quoted; ffmpegArgs is pasted as is, so callers quote their own paths.
  // EXPECT rather than ASSERT lets the calling test go on after a failure.
  int rc = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " '" + out.string() + "'", &log);
  EXPECT_EQ(rc, 0) << "ffmpeg failed for " << out << ":\n" << log;
  return rc == 0;
}

bool MakeDvdDts(const fs::path& out, int channels, double seconds) {
  const fs::path encoded = out.string() + ".2012.dts";
  if (!MakeMedia(encoded, "-f lavfi -i sine=f=440:d=" + std::to_string(seconds) + ":sample_rate=48000 -ac " +
                              std::to_string(channels) + " -c:a dca -strict -2 -b:a 1509k"))
    return false;
  const std::string in = ReadFile(encoded);
  constexpr size_t kEncoded = 2012;
  std::string dvd;
  // Only whole 2012-byte frames are taken; a shorter tail is dropped.
  for (size_t at = 0; at + kEncoded <= in.size(); at += kEncoded) {
    std::string frame = in.substr(at, kEncoded);
    if (frame.compare(0, 4, "\x7F\xFE\x80\x01") != 0) {
      ADD_FAILURE() << "no DTS frame at byte " << at << " of " << encoded;
      return false;
    }
    // Frame bytes less one: 14 bits from bit 14 of header bytes 5 to 7.
    const uint32_t size = 2013 - 1;
    // Spreads the 14 bits over three bytes, keeping their other bits: 2012 is 0x7DC, so byte 5
    // gets 0 in its low 2 bits, byte 6 becomes 0x7D and byte 7's high nibble becomes 0xC.
    frame[5] = static_cast<char>((static_cast<uint8_t>(frame[5]) & 0xFC) | (size >> 12));
    frame[6] = static_cast<char>((size >> 4) & 0xFF);
    frame[7] = static_cast<char>((static_cast<uint8_t>(frame[7]) & 0x0F) | ((size & 0x0F) << 4));
    dvd += frame;
    // This zero byte brings each frame to the 2013 bytes its header now states.
    dvd += '\0';
  }
  WriteFile(out, dvd);
  // False when the encoder's output held no whole frame.
  return !dvd.empty();
}

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::string Output(const std::string& command) {
  std::string out;
  const int rc = RunCommand(command, &out);
  EXPECT_EQ(rc, 0) << command << "\n" << out;
  return out;
}

Bytes ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The default iterator marks end of file; a missing file gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t BigEndian32(const Bytes& b, size_t at) {
  // Most significant byte first: bytes 00 00 01 2C at `at` give 300. The caller must ensure at + 4
  // <= b.size().
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // had_ tells an unset variable apart from one set to an empty string, so the destructor restores
  // exactly what was there.
  if (const char* v = std::getenv(name)) {
    had_ = true;
    old_ = v;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  // Objects for the same name must end in reverse order of creation, or an older value comes back.
  if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace vidoria::test
