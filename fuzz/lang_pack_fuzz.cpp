// Language packs come from users and downloads: any bytes must be refused or read into a
// pack, and a pack read must write and read back the same.
#include "app/C_LangPack.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vidoria::TLanguagePack pack, again;
  std::string error;
  if (!vidoria::ReadLanguagePack(bytes, pack, &error)) return 0;
  (void)vidoria::SplitStoreItems(pack.FreeText);
  const std::string written = vidoria::WriteLanguagePack(pack);
  if (!vidoria::ReadLanguagePack(written, again, &error)) std::abort();
  if (vidoria::WriteLanguagePack(again) != written) std::abort();
  return 0;
}
