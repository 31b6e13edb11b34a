#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "playback/PeaksComputer.h"
#include "playback/ui/WaveformView.h"
#include "support/Fixtures.h"
#include "support/Wait.h"
#include "util/TimeText.h"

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

// The ruler labels the span shown, whatever the zoom: each label is the time under it,
// in the file's format, and no two labels overlap.
TEST_P(WaveformView, TheRulerLabelsTheSpanShownAtEveryZoom) {
  const QFontMetrics metrics = View.fontMetrics();
  for (const double span : {Duration(), Duration() / 7, 1.0}) {
    View.ZoomTo(Duration() / 3, span);
    SCOPED_TRACE(span);
    double lastRight = -1e9;
    int labels = 0;
    for (const TRulerTick& tick : View.RulerTicks()) {
      EXPECT_GE(tick.Seconds, View.ViewStart() - 1e-9);
      EXPECT_LE(tick.Seconds, View.ViewStart() + View.ViewSeconds() + 1e-9);
      if (!tick.Labelled) continue;
      ++labels;
      const auto ms = SectionTextToMs(tick.Label);
      ASSERT_TRUE(ms) << tick.Label;
      EXPECT_EQ(*ms, std::llround(tick.Seconds * 1000)) << tick.Label;
      EXPECT_EQ(std::count(tick.Label.begin(), tick.Label.end(), ':'), Duration() >= 3600 ? 2 : 1)
          << tick.Label;
      const double x = View.XOfTime(tick.Seconds);
      EXPECT_GT(x, lastRight) << tick.Label;
      lastRight = x + metrics.horizontalAdvance(QString::fromStdString(tick.Label));
    }
    EXPECT_GE(labels, 3);
  }
  // A second across is labelled in fractions of a second.
  View.ZoomTo(2, 1);
  const auto ticks = View.RulerTicks();
  EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [](const TRulerTick& tick) {
    return tick.Labelled && tick.Label.find('.') != std::string::npos;
  }));
  View.grab();  // paints the ruler at this zoom
}

TEST_P(WaveformView, TheZoomKeysHalveDoubleShowTheSectionAndTheWholeFile) {
  // Around the middle while no position is in view.
  View.ZoomIn();
  EXPECT_NEAR(View.ViewSeconds(), Duration() / 2, 1e-9);
  EXPECT_NEAR(View.ViewStart(), Duration() / 4, 1e-9);
  // Around the playing position, which stays where it was in the view.
  View.SetPosition(View.ViewStart() + View.ViewSeconds() * 0.2);
  const double x = View.XOfTime(View.Position());
  View.ZoomIn();
  EXPECT_NEAR(View.ViewSeconds(), Duration() / 4, 1e-9);
  EXPECT_NEAR(View.XOfTime(View.Position()), x, 1e-6);
  View.ZoomOut();
  EXPECT_NEAR(View.ViewSeconds(), Duration() / 2, 1e-9);
  for (int i = 0; i < 40; ++i) View.ZoomIn();
  EXPECT_DOUBLE_EQ(View.ViewSeconds(), TWaveformView::MinViewSeconds);
  for (int i = 0; i < 40; ++i) View.ZoomOut();
  EXPECT_FALSE(View.IsZoomed());

  // To the section: nothing without one; with one, it and a little room either side.
  View.ZoomToSection();
  EXPECT_FALSE(View.IsZoomed());
  View.SetSection(Whole(0.4), Whole(0.6));
  View.ZoomToSection();
  EXPECT_LT(View.ViewStart(), View.SectionBegin());
  EXPECT_GT(View.ViewStart() + View.ViewSeconds(), View.SectionEnd());
  EXPECT_NEAR(View.ViewSeconds(), (View.SectionEnd() - View.SectionBegin()) * 1.2, 1e-6);
  // A section shorter than the narrowest view is shown in it, in its middle.
  View.SetSection(Whole(0.5), Whole(0.5) + 0.2);
  View.ZoomToSection();
  EXPECT_DOUBLE_EQ(View.ViewSeconds(), TWaveformView::MinViewSeconds);
  EXPECT_NEAR(View.ViewStart() + 0.5, Whole(0.5) + 0.1, 1e-6);
  View.ZoomToWholeFile();
  EXPECT_FALSE(View.IsZoomed());
}

// Ends near a marker go onto it, to the millisecond, not to the step; farther, they round.
TEST_P(WaveformView, DragsAndTimesSnapToAMarkerWithinAFewPixels) {
  const double pixel = Pixel(Duration());
  const double at = 0.437 * Duration() + 0.0004, other = 0.8 * Duration() + 0.0007;
  View.SetMarkers({{at, "Chorus"}, {other, ""}});
  ASSERT_EQ(View.Markers().size(), 2u);
  struct Case {
    double pixels;
    bool snaps;
  } cases[] = {{0, true}, {3, true}, {-5.5, true}, {6.5, false}, {-20, false}};
  for (const Case& c : cases)
    EXPECT_EQ(View.SnapToMarker(at + c.pixels * pixel), c.snaps ? at : at + c.pixels * pixel)
        << c.pixels;
  // The nearer of two markers within reach.
  View.SetMarkers({{at, "a"}, {at + 4 * pixel, "b"}});
  EXPECT_EQ(View.SnapToMarker(at + 3 * pixel), at + 4 * pixel);
  View.SetMarkers({{at, "Chorus"}, {other, ""}});

  QSignalSpy section(&View, &TWaveformView::SectionSelected);
  const auto x = [&](double seconds) {
    return static_cast<int>(std::lround(View.XOfTime(seconds)));
  };
  Drag(x(at) + 3, X(0.95));
  ASSERT_EQ(section.count(), 1);
  EXPECT_EQ(section[0][0].toDouble(), at);
  EXPECT_EQ(section[0][1].toDouble(), Whole(0.95));
  // A handle dragged near the other marker.
  Drag(x(View.SectionEnd()), x(other) - 2);
  ASSERT_EQ(section.count(), 2);
  EXPECT_EQ(section[1][1].toDouble(), other);
  // Too far from any: whole steps again.
  Drag(x(at), X(0.3));
  ASSERT_EQ(section.count(), 3);
  EXPECT_EQ(section[2][0].toDouble(), Whole(0.3));

  // Zoomed in, the same pixels are less time: a point that snapped no longer does.
  View.ZoomTo(at - 1, 2);
  EXPECT_EQ(View.SnapToMarker(at + 5 * pixel), at + 5 * pixel);
  EXPECT_EQ(View.SnapToMarker(at + 5 * Pixel(2)), at);
  // A new file has no markers.
  View.SetFile(Duration(), nullptr);
  EXPECT_EQ(View.SnapToMarker(at), at);
  EXPECT_TRUE(View.Markers().empty());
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
  // The lanes below the ruler are 50 pixels each.
  const int top = view.RulerHeight();
  view.resize(200, top + 100);
  view.SetFile(2.0, peaks);
  const QColor wave = view.palette().color(QPalette::Highlight);
  // Rows of wave colour in a column, per lane (0 to 49 left, 50 to 99 right, under the
  // ruler).
  auto waveRows = [&](const QImage& image, int x, int lane) {
    int rows = 0;
    for (int y = top + lane; y < top + lane + 50; ++y)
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
  EXPECT_NE(marked.pixelColor(50, top + 5), plain.pixelColor(50, top + 5)) << "the band";
  EXPECT_EQ(marked.pixelColor(120, top + 5), plain.pixelColor(120, top + 5)) << "outside the band";
  EXPECT_EQ(marked.pixelColor(100, top + 5), view.palette().color(QPalette::Text))
      << "the position";
}

// Saved loops are faint bands behind the section; markers are lines of their own colour.
TEST(WaveformViewDrawing, LoopsAreFaintBandsAndMarkersAreLines) {
  TWaveformView view;
  view.resize(400, 120);
  view.SetFile(10.0, nullptr);
  const int top = view.RulerHeight();
  const QImage plain = view.grab().toImage();
  view.SetLoops({{2.0, 4.0, "Verse"}, {6.0, 7.0, "Bridge"}});
  view.SetMarkers({{9.0, "Coda"}});
  view.SetSection(6.5, 8.0);
  const QImage drawn = view.grab().toImage();
  const int y = top + 40;
  const QColor base = plain.pixelColor(120, y);
  EXPECT_NE(drawn.pixelColor(120, y), base) << "inside a loop";
  EXPECT_EQ(drawn.pixelColor(190, y), base) << "between loops";
  // Faint: nearer the background than the section's band is.
  const auto distance = [&](const QColor& c) {
    return std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) +
           std::abs(c.blue() - base.blue());
  };
  EXPECT_LT(distance(drawn.pixelColor(120, y)), distance(drawn.pixelColor(300, y)));
  // The marker's dashed line in the link colour, somewhere down its column.
  const int markerX = static_cast<int>(std::lround(view.XOfTime(9.0)));
  int linkPixels = 0;
  for (int row = top; row < view.height(); ++row)
    if (drawn.pixelColor(markerX, row) == view.palette().color(QPalette::Link)) ++linkPixels;
  EXPECT_GT(linkPixels, 10);
  // Their names are written: the rows beside the marker and inside the loop change.
  const auto differs = [&](QRect box) {
    for (int yy = box.top(); yy <= box.bottom(); ++yy)
      for (int xx = box.left(); xx <= box.right(); ++xx)
        if (drawn.pixelColor(xx, yy) != plain.pixelColor(xx, yy) &&
            drawn.pixelColor(xx, yy) != drawn.pixelColor(box.left(), box.center().y()))
          return true;
    return false;
  };
  EXPECT_TRUE(differs(QRect(markerX + 4, top + 2, 20, view.fontMetrics().height() - 2)));
  EXPECT_TRUE(differs(QRect(static_cast<int>(view.XOfTime(2.0)) + 4,
                            view.height() - view.fontMetrics().height(), 30,
                            view.fontMetrics().height() - 1)));
  // The ruler strip is drawn above the lanes, with labels.
  EXPECT_GE(view.RulerTicks().size(), 3u);
}

}  // namespace
