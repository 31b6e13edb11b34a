// What the preview tells the user about the machine keeping up: the controller with the
// few widgets it needs for that, its player on the render seam, which the test renders
// faster than the high engine can decode.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <chrono>

#include "audio/Player.h"
#include "filelist/SourceList.h"
#include "playback/ui/PreviewController.h"
#include "support/Fixtures.h"
#include "support/ManualOutput.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

class PreviewStatus : public testing::Test {
 protected:
  PreviewStatus() : Player([this] { return &Output; }), Controller(Widgets(), Player) {}

  TPreviewWidgets Widgets() {
    TPreviewWidgets w;
    w.trackbarPosition = &Position;
    w.lbPlayTimeCurrent = &Current;
    w.lbPlayTimeTotal = &Total;
    w.SourceList = &List;
    w.StatusBar1 = &Status;
    return w;
  }

  // Renders as fast as it can until the output met a gap the high engine left.
  bool RenderUntilAGap() {
    const uint32_t before = Player.GetHealth().HighEngineUnderruns;
    int16_t block[512 * 2];
    return WaitFor(
        [&] {
          for (int i = 0; i < 100; ++i) Output.Render(block, 512);
          return Player.GetHealth().HighEngineUnderruns > before;
        },
        60s);
  }

  TManualOutput Output;
  TPlayer Player;
  QSlider Position;
  QLabel Current, Total;
  TSourceList List;
  QStatusBar Status;
  TPreviewController Controller;
};

TEST_F(PreviewStatus, SaysOnceThatTheHighEngineFallsBehind) {
  Player.SetQuality(sqHigh);
  Player.Open(ToneFixture("tone-30s.wav", 30));
  Player.SetTempo(10);
  Player.Play();
  Controller.UpdatePosition();
  EXPECT_TRUE(Status.currentMessage().isEmpty()) << "nothing to say yet";
  ASSERT_TRUE(RenderUntilAGap());
  Controller.UpdatePosition();
  EXPECT_TRUE(Status.currentMessage().contains("too busy"))
      << Status.currentMessage().toStdString();
  // Said once: not again after the user has seen it go, however often it stutters.
  Status.clearMessage();
  ASSERT_TRUE(RenderUntilAGap());
  Controller.UpdatePosition();
  EXPECT_TRUE(Status.currentMessage().isEmpty());
  Player.Close();
}

}  // namespace
