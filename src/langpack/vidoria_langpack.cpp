// vidoria-langpack: makes the language packs that ship from the translation tables in
// data/lang, so that a translator edits a table and never a binary file.
//
//   vidoria-langpack OUTPUT_FOLDER TABLE.tsv...
//
// A table is UTF-8 text, one row per line, two columns separated by a tab: the English
// text and its translation (a line break inside a text written "\n", a tab "\t", a
// backslash "\\"); a line beginning with "# " is a comment. Rows whose first column
// begins with "@" describe the pack: @LanguageId (hexadecimal), @Name1, @Name2, @Name3, @Version (a.b.c.d), @Font, @Flag.
// @Flag is "H" or "V" (stripes across or down) and three RRGGBB colours, comma separated,
// or "UK" for the Union Flag, which no three stripes can draw.
#include "app/C_LangPack.h"
#include "app/C_TextStorage.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace {
using namespace vidoria;

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char e = s[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    } else {
      out += s[i];
    }
  }
  return out;
}

void Put16(std::string& b, uint32_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>((v >> 8) & 0xFF); }
void Put32(std::string& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

constexpr int kFlagWidth = 24, kFlagHeight = 16;

// A flag as a 24-bit Windows bitmap file; `colour(x, y)` is 0xRRGGBB, y from the top.
template <typename F>
std::string FlagBitmap(F colour) {
  constexpr int w = kFlagWidth, h = kFlagHeight, row = w * 3;
  std::string b = "BM";
  Put32(b, 54 + row * h);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, h);
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, row * h);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = h - 1; y >= 0; --y)  // bottom-up rows
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      b += static_cast<char>(c & 0xFF);
      b += static_cast<char>((c >> 8) & 0xFF);
      b += static_cast<char>((c >> 16) & 0xFF);
    }
  return b;
}

// "H:" (stripes across) or "V:" (stripes down), then three RRGGBB colours.
std::string StripeFlag(const std::string& stripes) {
  if (stripes.size() < 2) return {};
  const bool across = stripes[0] == 'H';
  uint32_t colours[3] = {0, 0, 0};
  std::stringstream list(stripes.substr(2));
  std::string item;
  for (int i = 0; i < 3 && std::getline(list, item, ','); ++i) colours[i] = static_cast<uint32_t>(std::stoul(item, nullptr, 16));
  return FlagBitmap([&](int x, int y) { return colours[across ? y * 3 / kFlagHeight : x * 3 / kFlagWidth]; });
}

// The Union Flag, drawn from its construction on a 60 x 30 grid: the white saltire six
// wide with the red one two wide beside its centre line, turned so that each red arm
// lies anticlockwise of the white one's centre; St George's cross, red six wide on
// white ten wide. Each pixel averages 4 x 4 samples, so that the thin arms stay
// visible at 24 x 16 instead of breaking into steps.
uint32_t UnionFlagColour(double X, double Y) {
  constexpr uint32_t kBlue = 0x012169, kRed = 0xC8102E, kWhite = 0xFFFFFF;
  if (std::fabs(X - 30) < 3 || std::fabs(Y - 15) < 3) return kRed;
  if (std::fabs(X - 30) < 5 || std::fabs(Y - 15) < 5) return kWhite;
  const double root5 = std::sqrt(5.0);
  const double d1 = (X - 2 * Y) / root5;       // across the diagonal from the top left; < 0 below it
  const double d2 = (X + 2 * Y - 60) / root5;  // across the one from the bottom left; < 0 above it
  const bool left = X < 30, top = Y < 15;
  if (left == top) {  // the arms on the first diagonal
    const double d = top ? -d1 : d1;  // > 0 on the red side
    if (d >= 0 && d < 2) return kRed;
    if (std::fabs(d1) < 3) return kWhite;
  } else {
    const double d = top ? -d2 : d2;
    if (d >= 0 && d < 2) return kRed;
    if (std::fabs(d2) < 3) return kWhite;
  }
  return kBlue;
}

std::string UnionFlag() {
  return FlagBitmap([](int x, int y) {
    constexpr int n = 4;
    uint32_t sum[3] = {0, 0, 0};
    for (int sy = 0; sy < n; ++sy)
      for (int sx = 0; sx < n; ++sx) {
        const uint32_t c = UnionFlagColour((x + (sx + 0.5) / n) * 60.0 / kFlagWidth, (y + (sy + 0.5) / n) * 30.0 / kFlagHeight);
        sum[0] += (c >> 16) & 0xFF;
        sum[1] += (c >> 8) & 0xFF;
        sum[2] += c & 0xFF;
      }
    return (sum[0] / (n * n)) << 16 | (sum[1] / (n * n)) << 8 | sum[2] / (n * n);
  });
}

std::string MakeFlag(const std::string& entry) { return entry == "UK" ? UnionFlag() : StripeFlag(entry); }

bool MakePack(const std::string& tablePath, const std::string& outFolder) {
  std::ifstream in(tablePath);
  if (!in) {
    std::cerr << "vidoria-langpack: cannot read " << tablePath << "\n";
    return false;
  }
  std::map<std::string, std::string> meta, rows;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line == "#" || line.rfind("# ", 0) == 0) continue;  // "#%d ..." is a text
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) {
      std::cerr << tablePath << ":" << n << ": expected two columns separated by one tab\n";
      return false;
    }
    auto& into = line[0] == '@' ? meta : rows;
    into[Unescape(line.substr(0, tab))] = Unescape(line.substr(tab + 1));
  }
  TLanguagePack pack;
  pack.LanguageId = static_cast<uint16_t>(std::stoul(meta["@LanguageId"], nullptr, 16));
  pack.Name1 = meta["@Name1"];
  pack.Name2 = meta["@Name2"];
  pack.Name3 = meta["@Name3"];
  pack.Version = PackVersion(meta["@Version"]);
  pack.FontName = meta["@Font"];
  pack.Flag = MakeFlag(meta["@Flag"]);
  std::vector<std::string> items;
  bool translated = false;
  for (const char* text : TextCatalogue()) {
    auto it = rows.find(text);
    translated |= it != rows.end();
    items.push_back(it != rows.end() ? it->second : std::string(text));
  }
  TPackEntry store;
  store.Path = std::string(kTextStorePath);
  store.List = {translated ? uint32_t{lptList | lptTranslatedBit} : uint32_t{lptList}, JoinStoreItems(items)};
  pack.Entries.push_back(std::move(store));
  const std::string file = outFolder + "/" + PackFileName("VRD_", PackCode(pack.LanguageId, 0));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::string bytes = WriteLanguagePack(pack);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    std::cerr << "vidoria-langpack: cannot write " << file << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: vidoria-langpack OUTPUT_FOLDER TABLE.tsv...\n";
    return 2;
  }
  for (int i = 2; i < argc; ++i)
    if (!MakePack(argv[i], argv[1])) return 1;
  return 0;
}
