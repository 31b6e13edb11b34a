// The SDL output on the dummy driver: its callback keeps calling the attached sources,
// whatever the code holding it off did.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio/AudioOutput.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

class TCountingSource : public TRenderSource {
 public:
  int Render(int16_t*, int) noexcept override {
    ++Calls;
    return 0;
  }
  void OutputGone() noexcept override { Gone = true; }
  std::atomic<int> Calls{0};
  std::atomic<bool> Gone{false};
};

TEST(AudioOutput, RendersEverySourceAndTellsThemWhenItCloses) {
  // More than the room made at the start, so attaching grows the list.
  std::vector<std::unique_ptr<TCountingSource>> sources;
  for (int i = 0; i < 9; ++i) sources.push_back(std::make_unique<TCountingSource>());
  {
    TAudioOutput output(44100);
    ASSERT_TRUE(output.IsOpen()) << "SDL_AUDIODRIVER=dummy expected";
    for (auto& s : sources) output.Attach(s.get());
    for (auto& s : sources) ASSERT_TRUE(WaitFor([&] { return s->Calls.load() > 0; }, 30s));
    output.Detach(sources[0].get());
  }
  EXPECT_FALSE(sources[0]->Gone.load());
  for (size_t i = 1; i < sources.size(); ++i) EXPECT_TRUE(sources[i]->Gone.load());
}

TEST(AudioOutput, AHoldLeftByAnExceptionLetsTheCallbackGoOn) {
  TAudioOutput output(44100);
  ASSERT_TRUE(output.IsOpen()) << "SDL_AUDIODRIVER=dummy expected";
  TCountingSource source;
  output.Attach(&source);
  ASSERT_TRUE(WaitFor([&] { return source.Calls.load() > 0; }, 30s));
  try {
    TRenderHold hold(output);
    throw std::runtime_error("failed while held");
  } catch (const std::runtime_error&) {
  }
  const int before = source.Calls.load();
  EXPECT_TRUE(WaitFor([&] { return source.Calls.load() > before + 2; }, 30s))
      << "the device stayed locked";
  output.Detach(&source);
}

}  // namespace
