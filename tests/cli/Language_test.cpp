// The command line's messages follow the user's language through the packs that ship.
#include "app/C_TextStorage.h"
#include "cli/U_Cli.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vidoria {
namespace {

// Its destructor empties the process-wide text store when the test ends, including when an
// assertion ends it early, so whichever pack the last case loaded does not reach other tests run
// in the same process.
struct TEnglishAgain {
  ~TEnglishAgain() { TTextStorage::SetItems({}); }  // the store is the process's
};

TEST(CliLanguage, EngineMessagesFollowLang) {
  test::TempDir dir;
  test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  test::ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
  // Points the program at the language packs the build provides, so each case can load its pack.
  test::ScopedEnv packs{"VIDORIA_LANG_DIR", VIDORIA_LANG_PACK_DIR};
  // LC_ALL and LC_MESSAGES are blanked so that only the LANG set by each case decides the
  // language.
  test::ScopedEnv lcAll{"LC_ALL", ""};
  test::ScopedEnv lcMessages{"LC_MESSAGES", ""};
  const auto clip = dir / "clip.avi";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg4"));
  TEnglishAgain english;
  struct Case {
    const char* lang;
    const char* expected;
  } cases[] = {
      {"de_DE.UTF-8", "\" wird geöffnet"},
      {"fr_FR.UTF-8", "Ouverture du fichier \""},
      {"C.UTF-8", "Opening file \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    test::ScopedEnv lang{"LANG", c.lang};
    std::atomic<bool> interrupted{false};
    std::ostringstream out, err;
    const std::string output = (dir / c.lang).string();
    const char* argv[] = {"vidoria-cli", "build", clip.c_str(), "--no-menu", "--log-level", "info", "-o", output.c_str()};
    ASSERT_EQ(cli::Run(8, argv, out, err, interrupted), cli::kExitOk) << err.str();
    // The German text puts the file name first, so its expected fragment begins with the name's
    // closing quote, while the other two end with the opening quote.
    EXPECT_NE(err.str().find(c.expected), std::string::npos) << err.str().substr(0, 400);
  }
}

}  // namespace
}  // namespace vidoria
