#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <chrono>

#include "playback/PeaksComputer.h"
#include "playback/ui/WaveformView.h"
#include "support/Fixtures.h"
#include "support/Wait.h"

namespace {

constexpr int Width = 1000;

class WaveformView : public testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    View.resize(Width, 80);
    View.show();
    View.SetTimeStep(1);  // sections in whole seconds, as the time fields keep them
    View.SetFile(Duration(), nullptr);
  }
  double Duration() const { return GetParam(); }
  // The x of a share of the view, and the time there rounded to the step.
  static int X(double share) { return static_cast<int>(share * Width); }
  double Whole(double share) const { return std::round(share * Duration()); }

  void Drag(int fromX, int toX, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(&View, Qt::LeftButton, mods, QPoint(fromX, 40));
    QTest::mouseMove(&View, QPoint((fromX + toX) / 2, 40));
    QTest::mouseMove(&View, QPoint(toX, 40));
    QTest::mouseRelease(&View, Qt::LeftButton, mods, QPoint(toX, 40));
  }
  void Wheel(int x, int notches, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent wheel(QPointF(x, 40), View.mapToGlobal(QPointF(x, 40)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&View, &wheel);
  }

  TWaveformView View;
};

// One pixel of the view in seconds, the most a mouse position can be off by.
double Pixel(double duration) {
  return duration / Width;
}

TEST_P(WaveformView, AClickAsksForASeekThere) {
  QSignalSpy seek(&View, &TWaveformView::SeekRequested);
  QSignalSpy section(&View, &TWaveformView::SectionSelected);
  QTest::mouseClick(&View, Qt::LeftButton, {}, QPoint(X(0.25), 40));
  ASSERT_EQ(seek.count(), 1);
  EXPECT_NEAR(seek[0][0].toDouble(), 0.25 * Duration(), Pixel(Duration()));
  // A press and release with a tremble between is a click as well.
  QTest::mousePress(&View, Qt::LeftButton, {}, QPoint(X(0.5), 40));
  QTest::mouseMove(&View, QPoint(X(0.5) + 1, 41));
  QTest::mouseRelease(&View, Qt::LeftButton, {}, QPoint(X(0.5) + 1, 41));
  ASSERT_EQ(seek.count(), 2);
  EXPECT_NEAR(seek[1][0].toDouble(), 0.5 * Duration(), Pixel(Duration()));
  EXPECT_EQ(section.count(), 0);
  EXPECT_FALSE(View.HasSection());
}

TEST_P(WaveformView, ADragMakesASectionInWholeStepsWhicheverWayItGoes) {
  QSignalSpy section(&View, &TWaveformView::SectionSelected);
  QSignalSpy seek(&View, &TWaveformView::SeekRequested);
  Drag(X(0.1), X(0.4));
  ASSERT_EQ(section.count(), 1);
  EXPECT_EQ(section[0][0].toDouble(), Whole(0.1));
  EXPECT_EQ(section[0][1].toDouble(), Whole(0.4));
  EXPECT_TRUE(View.HasSection());
  EXPECT_EQ(View.SectionBegin(), Whole(0.1));
  EXPECT_EQ(View.SectionEnd(), Whole(0.4));

  Drag(X(0.8), X(0.55));
  ASSERT_EQ(section.count(), 2);
  EXPECT_EQ(section[1][0].toDouble(), Whole(0.55));
  EXPECT_EQ(section[1][1].toDouble(), Whole(0.8));
  EXPECT_EQ(seek.count(), 0);
}

TEST_P(WaveformView, ADragThatSpansNothingMakesNoSectionAndKeepsTheOldOne) {
  View.SetSection(Whole(0.1), Whole(0.2));
  QSignalSpy section(&View, &TWaveformView::SectionSelected);
  QSignalSpy seek(&View, &TWaveformView::SeekRequested);
  // Away and back to the press point.
  QTest::mousePress(&View, Qt::LeftButton, {}, QPoint(X(0.6), 40));
  QTest::mouseMove(&View, QPoint(X(0.7), 40));
  QTest::mouseMove(&View, QPoint(X(0.6), 40));
  QTest::mouseRelease(&View, Qt::LeftButton, {}, QPoint(X(0.6), 40));
  // Less than a step (a tenth of a second of a short file, well under a second): both ends
  // round to the same second.
  const double second = Width / Duration();
  if (second > 20) {
    const int from = static_cast<int>((5.5 + 0.05) * second);
    Drag(from, from + static_cast<int>(0.3 * second));
  }
  EXPECT_EQ(section.count(), 0);
  EXPECT_EQ(seek.count(), 0);
  EXPECT_EQ(View.SectionBegin(), Whole(0.1));
  EXPECT_EQ(View.SectionEnd(), Whole(0.2));
}

TEST_P(WaveformView, DraggingAHandleMovesThatEndOnly) {
  View.SetSection(Whole(0.3), Whole(0.6));
  QSignalSpy section(&View, &TWaveformView::SectionSelected);
  const int beginX = static_cast<int>(std::lround(View.XOfTime(View.SectionBegin())));
  Drag(beginX + 3, X(0.2));
  ASSERT_EQ(section.count(), 1);
  EXPECT_EQ(section[0][0].toDouble(), Whole(0.2));
  EXPECT_EQ(section[0][1].toDouble(), Whole(0.6));

  const int endX = static_cast<int>(std::lround(View.XOfTime(View.SectionEnd())));
  Drag(endX - 3, X(0.9));
  ASSERT_EQ(section.count(), 2);
  EXPECT_EQ(section[1][0].toDouble(), Whole(0.2));
  EXPECT_EQ(section[1][1].toDouble(), Whole(0.9));

  // Past the other end, a handle stops a step before it: begin stays before end.
  const int newEndX = static_cast<int>(std::lround(View.XOfTime(View.SectionEnd())));
  Drag(newEndX, X(0.05));
  ASSERT_EQ(section.count(), 3);
  EXPECT_EQ(section[2][0].toDouble(), Whole(0.2));
  EXPECT_EQ(section[2][1].toDouble(), Whole(0.2) + 1);
  EXPECT_LT(View.SectionBegin(), View.SectionEnd());
}

TEST_P(WaveformView, DoubleClicksPlayTheSectionOrShowTheWholeFile) {
  View.SetSection(Whole(0.3), Whole(0.6));
  QSignalSpy play(&View, &TWaveformView::PlaySectionRequested);
  QTest::mouseDClick(&View, Qt::LeftButton, {}, QPoint(X(0.45), 40));
  EXPECT_EQ(play.count(), 1);
  View.ZoomTo(0, Duration() / 4);
  ASSERT_TRUE(View.IsZoomed());
  QTest::mouseDClick(&View, Qt::LeftButton, {}, QPoint(X(0.1), 40));
  EXPECT_EQ(play.count(), 1);
  EXPECT_FALSE(View.IsZoomed());
}

TEST_P(WaveformView, TheWheelZoomsAroundThePointerDownToASecondAndScrolls) {
  const int x = X(0.3);
  const double under = View.TimeAtX(x);
  Wheel(x, 3);
  ASSERT_TRUE(View.IsZoomed());
  EXPECT_NEAR(View.ViewSeconds(), Duration() * 0.512, 1e-6);
  EXPECT_NEAR(View.TimeAtX(x), under, 1e-6);
  EXPECT_TRUE(View.findChild<QScrollBar*>("waveformScrollBar")->isVisible());

  // A click in the zoomed view seeks to the time shown there.
  QSignalSpy seek(&View, &TWaveformView::SeekRequested);
  QTest::mouseClick(&View, Qt::LeftButton, {}, QPoint(X(0.75), 40));
  ASSERT_EQ(seek.count(), 1);
  EXPECT_NEAR(seek[0][0].toDouble(), View.ViewStart() + 0.75 * View.ViewSeconds(),
              Pixel(View.ViewSeconds()));

  Wheel(x, 200);
  EXPECT_DOUBLE_EQ(View.ViewSeconds(), TWaveformView::MinViewSeconds);
  EXPECT_NEAR(View.TimeAtX(x), under, 1.0);

  const double start = View.ViewStart();
  Wheel(x, -1, Qt::ShiftModifier);
  EXPECT_NEAR(View.ViewStart(), start + 0.1, 1e-6);
  EXPECT_DOUBLE_EQ(View.ViewSeconds(), TWaveformView::MinViewSeconds);

  View.setFocus();
  QTest::keyClick(&View, Qt::Key_Escape);
  EXPECT_FALSE(View.IsZoomed());
  EXPECT_DOUBLE_EQ(View.ViewSeconds(), Duration());
  EXPECT_FALSE(View.findChild<QScrollBar*>("waveformScrollBar")->isVisible());
  Wheel(x, -5);
  EXPECT_DOUBLE_EQ(View.ViewSeconds(), Duration()) << "never wider than the file";
}

INSTANTIATE_TEST_SUITE_P(ShortAndHourLong, WaveformView, testing::Values(10.0, 3600.0));

TEST(WaveformViewEmpty, WithoutAFileTheMouseDoesNothing) {
  TWaveformView view;
  view.resize(Width, 80);
  EXPECT_EQ(view.objectName(), "waveform");
  QSignalSpy seek(&view, &TWaveformView::SeekRequested);
  QSignalSpy section(&view, &TWaveformView::SectionSelected);
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 40));
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 40));
  QTest::mouseMove(&view, QPoint(500, 40));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(500, 40));
  EXPECT_EQ(seek.count() + section.count(), 0);
  view.grab();  // paints without peaks or a length
}

// What is drawn: each channel in its own lane, loud where the file is loud, the section
// as a band and the position as a line.
TEST(WaveformViewDrawing, PeaksOfBothChannelsThePositionAndTheSectionAreDrawn) {
  // Left: silent for a second, then a half-scale tone; right: a quarter-scale tone.
  const std::string path = MakeFixture(
      "view-step.wav",
      {"-f", "lavfi", "-i",
       "aevalsrc=if(gte(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0)|0.25*sin(2*PI*440*t):s=44100:d=2"});
  TPeaksComputer computer;
  const auto peaks = computer.Request(path);
  ASSERT_TRUE(WaitFor([&] { return peaks->IsComplete(); }, std::chrono::seconds(60)));
  TWaveformView view;
  view.resize(200, 100);
  view.SetFile(2.0, peaks);
  const QColor wave = view.palette().color(QPalette::Highlight);
  // Rows of wave colour in a column, per lane (0 to 49 left, 50 to 99 right).
  auto waveRows = [&](const QImage& image, int x, int top) {
    int rows = 0;
    for (int y = top; y < top + 50; ++y)
      if (image.pixelColor(x, y) == wave) ++rows;
    return rows;
  };
  const QImage plain = view.grab().toImage();
  const int quiet = 50, loud = 150;  // 0.5 s and 1.5 s
  EXPECT_LE(waveRows(plain, quiet, 0), 2);
  EXPECT_NEAR(waveRows(plain, loud, 0), 24, 3);    // half of a 48-pixel lane
  EXPECT_NEAR(waveRows(plain, quiet, 50), 12, 3);  // a quarter of it
  EXPECT_NEAR(waveRows(plain, loud, 50), 12, 3);

  view.SetSection(0.25, 0.75);
  view.SetPosition(1.0);
  const QImage marked = view.grab().toImage();
  EXPECT_NE(marked.pixelColor(50, 5), plain.pixelColor(50, 5)) << "the band";
  EXPECT_EQ(marked.pixelColor(120, 5), plain.pixelColor(120, 5)) << "outside the band";
  EXPECT_EQ(marked.pixelColor(100, 5), view.palette().color(QPalette::Text)) << "the position";
}

}  // namespace
