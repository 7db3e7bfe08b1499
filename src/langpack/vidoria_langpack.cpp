// vidoria-langpack: makes the language packs that ship from the translation tables in
// data/lang, so that a translator edits a table and never a binary file.
//
//   vidoria-langpack OUTPUT_FOLDER TABLE.tsv...
//
// A table is UTF-8 text, one row per line, two columns separated by a tab: the English
// text and its translation (a line break inside a text written "\n", a tab "\t", a
// backslash "\\"); a line beginning with "# " is a comment. Rows whose first column
// begins with "@" describe the pack: @LanguageId (hexadecimal), @Name1, @Name2, @Name3, @Version (a.b.c.d), @Font, @Flag.
// @Flag is "H" or "V" (stripes across or down) and three RRGGBB colours, comma separated.
#include "app/C_LangPack.h"
#include "app/C_TextStorage.h"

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

// A 24 x 16 three-stripe flag as a 24-bit Windows bitmap file, from a table's "@Flag"
// entry: "H:" (stripes across) or "V:" (stripes down), then three RRGGBB colours.
std::string StripeFlag(const std::string& stripes) {
  if (stripes.size() < 2) return {};
  const bool across = stripes[0] == 'H';
  uint32_t colours[3] = {0, 0, 0};
  std::stringstream list(stripes.substr(2));
  std::string item;
  for (int i = 0; i < 3 && std::getline(list, item, ','); ++i) colours[i] = static_cast<uint32_t>(std::stoul(item, nullptr, 16));
  constexpr int w = 24, h = 16, row = w * 3;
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
      const uint32_t c = colours[across ? y * 3 / h : x * 3 / w];
      b += static_cast<char>(c & 0xFF);
      b += static_cast<char>((c >> 8) & 0xFF);
      b += static_cast<char>((c >> 16) & 0xFF);
    }
  return b;
}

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
  pack.Flag = StripeFlag(meta["@Flag"]);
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
