// The waveform of one file: its peaks, the playing position and the section, the file's
// saved loops and markers, and a time ruler along its top; with the mouse to seek, to
// choose a section and to zoom.
//
// It speaks in seconds of the file's own time, through the setters and the signals only:
// it knows nothing of the player, the list or the time fields. A click asks for a seek; a
// drag across the waveform chooses a new section; a drag on one of the section's handles
// moves that end; a double-click inside the section asks to play it; a double-click
// elsewhere or Escape shows the whole file again; the wheel zooms around the pointer (down
// to a second across), and with Shift, or sideways, scrolls while zoomed. The ends of a
// drag snap to a marker drawn within SnapPixels of them.
//
// Threads: UI thread only. The peaks it shows grow on the computing thread; call
// PeaksChanged (through a queued call) when they did.
#pragma once

#include <QWidget>
#include <memory>

#include "playback/Peaks.h"
#include "playback/TimeRuler.h"

class QScrollBar;

// A saved loop as the waveform draws it: faintly, behind the section.
struct TWaveformLoop {
  double Begin = 0, End = 0;
  QString Name;
};

// A marker as the waveform draws it: a line with its name.
struct TWaveformMarker {
  double Seconds = 0;
  QString Name;
};

class TWaveformView : public QWidget {
  Q_OBJECT

 public:
  explicit TWaveformView(QWidget* parent = nullptr);

  // The file shown: its length (0 = no file: nothing to draw or click) and its peaks,
  // which may be null or still growing. Shows the whole file, without a section.
  void SetFile(double seconds, std::shared_ptr<const TPeaks> peaks);
  double Duration() const { return FDuration; }
  const std::shared_ptr<const TPeaks>& Peaks() const { return FPeaks; }

  // The playing position; negative hides its line. While zoomed, the view turns the page
  // when the position runs past its right edge.
  void SetPosition(double seconds);
  double Position() const { return FPosition; }

  // The section shown; begin not before end shows none. During a drag it is the section
  // the drag falls back to if it makes none.
  void SetSection(double begin, double end);
  void ClearSection() { SetSection(0, 0); }
  bool HasSection() const { return FBegin < FEnd; }
  double SectionBegin() const { return FBegin; }
  double SectionEnd() const { return FEnd; }

  // The file's saved loops and its markers; SetFile clears them.
  void SetLoops(std::vector<TWaveformLoop> loops);
  const std::vector<TWaveformLoop>& Loops() const { return FLoops; }
  void SetMarkers(std::vector<TWaveformMarker> markers);
  const std::vector<TWaveformMarker>& Markers() const { return FMarkers; }
  // `seconds`, or the marker drawn within SnapPixels of it (the nearest of them).
  double SnapToMarker(double seconds) const;
  static constexpr double SnapPixels = 6;

  // The ends of a section chosen with the mouse are rounded to whole multiples of `step`
  // seconds, the resolution the section is kept in (1 for fields of whole seconds); 0
  // rounds nothing. A drag whose rounded ends meet makes no section.
  void SetTimeStep(double step);
  double TimeStep() const { return FTimeStep; }

  // The span of time shown across the view.
  double ViewStart() const { return FViewStart; }
  double ViewSeconds() const { return FViewSeconds; }
  // Shows [start, start + seconds), kept within the file and to at least a second.
  void ZoomTo(double start, double seconds);
  bool IsZoomed() const { return FDuration > 0 && FViewSeconds < FDuration; }
  // The narrowest span the wheel zooms to.
  static constexpr double MinViewSeconds = 1.0;

  // The ruler's ticks for the span shown, and the height of its strip along the top.
  std::vector<TRulerTick> RulerTicks() const;
  int RulerHeight() const;

  // Where a time is drawn, and the time under a point, in the view's coordinates.
  double XOfTime(double seconds) const;
  double TimeAtX(double x) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  void ZoomToWholeFile();
  // Half or twice the span shown, around the playing position where it is in view, else
  // around the middle.
  void ZoomIn();
  void ZoomOut();
  // The section with a little room on either side; nothing without one.
  void ZoomToSection();
  // The peaks grew or were completed: draw them.
  void PeaksChanged();

 signals:
  // A click at a point of the file.
  void SeekRequested(double seconds);
  // A drag made a new section, or moved one of its ends; begin is before end.
  void SectionSelected(double begin, double end);
  // A double-click inside the section.
  void PlaySectionRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // What the left button does from its press to its release.
  enum TDrag { dNone, dPending, dNewSection, dBeginHandle, dEndHandle };

  QRect WaveRect() const;
  double Rounded(double seconds) const;
  // A drag's end: on a marker near it, else rounded to the step.
  double DragEnd(double seconds) const;
  void ZoomAround(double factor);
  void DrawRuler(QPainter& painter, const QRect& strip);
  void DrawLoopsAndMarkers(QPainter& painter, const QRect& area, bool names);
  double MinSectionSeconds() const;
  TDrag HandleAt(double x) const;
  void DragTo(double x);
  void UpdateScrollBar();
  void DrawPeaks(QPainter& painter, const QRect& area);

  double FDuration = 0;
  std::shared_ptr<const TPeaks> FPeaks;
  double FPosition = -1;
  double FBegin = 0, FEnd = 0;
  double FTimeStep = 0;
  std::vector<TWaveformLoop> FLoops;
  std::vector<TWaveformMarker> FMarkers;
  double FViewStart = 0, FViewSeconds = 0;

  TDrag FDrag = dNone;
  double FPressX = 0;
  double FPressTime = 0;
  bool FMoved = false;  // the pointer left the press point by more than a tremble
  // The section as it was when a drag began, brought back when the drag makes none.
  double FOldBegin = 0, FOldEnd = 0;

  QScrollBar* FScrollBar;
  bool FSettingScrollBar = false;
};
