/*
 * Draws a time ruler strip on top, the peaks of a file below it, and a horizontal scroll bar shown
 * only while zoomed. The window of time shown is FViewStart plus FViewSeconds, and XOfTime and
 * TimeAtX map between that window and pixels for both painting and the mouse. A press either takes
 * a section handle or waits; moving past the drag distance turns a waiting press into a new
 * section, and the release emits SectionSelected if the section changed, or SeekRequested if the
 * mouse never moved. SetFile resets the section, loops, markers, drag and zoom, so the other
 * setters belong after it.
 */
#include "playback/ui/WaveformView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How near, in pixels, a press must be to a handle to take it.
constexpr double HandleGrip = 5;
// Each notch of the wheel shows this share of the time shown before.
constexpr double ZoomPerNotch = 0.8;
// Each notch of sideways scrolling moves the view by this share of its width.
constexpr double ScrollPerNotch = 0.1;
// A section made without rounding is at least this long.
constexpr double MinUnroundedSection = 0.001;
// The zoom keys halve or double the span shown.
constexpr double ZoomPerKey = 0.5;
// Zoomed to the section, this share of its length shows on either side of it.
constexpr double SectionRoom = 0.1;
// Labels of the ruler keep this many pixels between them.
constexpr double RulerLabelGap = 14;

}  // namespace

TWaveformView::TWaveformView(QWidget* parent)
    : QWidget(parent), FScrollBar(new QScrollBar(Qt::Horizontal, this)) {
  setObjectName("waveform");
  setAccessibleName("Waveform");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);  // for the handles' cursor
  FScrollBar->setObjectName("waveformScrollBar");
  FScrollBar->hide();
  // The scroll bar counts milliseconds, so its value is divided by 1000. The FSettingScrollBar
  // guard drops the echo of UpdateScrollBar's own setValue, which would otherwise write a rounded
  // start back over FViewStart.
  connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (FSettingScrollBar) return;
    FViewStart = std::clamp(value / 1000.0, 0.0, std::max(0.0, FDuration - FViewSeconds));
    update();
  });
}

QSize TWaveformView::sizeHint() const {
  return {400, 80};
}

QSize TWaveformView::minimumSizeHint() const {
  return {100, 48};
}

void TWaveformView::SetFile(double seconds, std::shared_ptr<const TPeaks> peaks) {
  // A non-finite or negative length gives 0, and with 0 the view paints no wave and ignores
  // presses, double clicks and the wheel.
  FDuration = std::isfinite(seconds) ? std::max(0.0, seconds) : 0;
  FPeaks = std::move(peaks);
  FBegin = FEnd = 0;
  FLoops.clear();
  FMarkers.clear();
  FDrag = dNone;
  FViewStart = 0;
  FViewSeconds = FDuration;
  UpdateScrollBar();
  update();
}

void TWaveformView::SetLoops(std::vector<TWaveformLoop> loops) {
  FLoops = std::move(loops);
  update();
}

void TWaveformView::SetMarkers(std::vector<TWaveformMarker> markers) {
  FMarkers = std::move(markers);
  update();
}

// The marker nearest in pixels wins if it lies within SnapPixels; with `<=`, a later marker at the
// same distance replaces an earlier one. With no marker in reach the time comes back unchanged.
double TWaveformView::SnapToMarker(double seconds) const {
  double best = seconds, nearest = SnapPixels;
  const double x = XOfTime(seconds);
  for (const TWaveformMarker& marker : FMarkers) {
    const double distance = std::fabs(XOfTime(marker.Seconds) - x);
    if (distance <= nearest) {
      nearest = distance;
      best = marker.Seconds;
    }
  }
  return best;
}

void TWaveformView::SetPosition(double seconds) {
  if (seconds == FPosition) return;
  const double before = FPosition;
  FPosition = seconds;
  // Playing on past the right edge turns the page, unless the user is at work in the view.
  const double right = FViewStart + FViewSeconds;
  // The view turns a page only when the previous position was inside it and the new one is at or
  // past the right edge, so a seek from elsewhere leaves the view alone. For example, a view of
  // 10..20 with the position moving from 19.9 to 20.0 becomes 20..30, clamped at the file's end.
  if (IsZoomed() && FDrag == dNone && seconds >= right && before >= FViewStart && before < right)
    ZoomTo(seconds, FViewSeconds);
  update();
}

void TWaveformView::SetSection(double begin, double end) {
  // A reversed, empty or NaN pair means no section and is stored as 0,0.
  if (!(begin < end)) begin = end = 0;
  // A drag under way keeps what it shows; this is the section it falls back to.
  FOldBegin = begin;
  FOldEnd = end;
  // During a real drag the outside value only becomes the fallback that the release restores.
  if (FDrag != dNone && FMoved) return;
  FBegin = begin;
  FEnd = end;
  update();
}

void TWaveformView::SetTimeStep(double step) {
  // A step of zero or less turns off rounding in Rounded and MinSectionSeconds.
  FTimeStep = step > 0 ? step : 0;
}

void TWaveformView::ZoomTo(double start, double seconds) {
  if (FDuration <= 0) return;
  // The width is kept between MinViewSeconds (or the whole file, if that is shorter) and the file,
  // and the start is kept so the window stays inside the file. For example, in a 60 s file,
  // ZoomTo(55, 10) shows 50..60.
  const double narrowest = std::min(MinViewSeconds, FDuration);
  FViewSeconds = std::clamp(seconds, narrowest, FDuration);
  FViewStart = std::clamp(start, 0.0, FDuration - FViewSeconds);
  UpdateScrollBar();
  update();
}

void TWaveformView::ZoomToWholeFile() {
  ZoomTo(0, FDuration);
}

void TWaveformView::ZoomAround(double factor) {
  if (FDuration <= 0) return;
  const double seconds =
      std::clamp(FViewSeconds * factor, std::min(MinViewSeconds, FDuration), FDuration);
  // For example, in a view of 0..40 with the position at 10 (a share of 0.25), a factor of 0.5
  // gives 20 s starting at 10 - 0.25 * 20 = 5, so the view is 5..25 with the position still a
  // quarter of the way in.
  const bool positionShown = FPosition >= FViewStart && FPosition <= FViewStart + FViewSeconds;
  // The anchor stays where it was in the view.
  const double anchor = positionShown ? FPosition : FViewStart + FViewSeconds / 2;
  const double share = FViewSeconds > 0 ? (anchor - FViewStart) / FViewSeconds : 0.5;
  ZoomTo(anchor - share * seconds, seconds);
}

void TWaveformView::ZoomIn() {
  ZoomAround(ZoomPerKey);
}

void TWaveformView::ZoomOut() {
  ZoomAround(1 / ZoomPerKey);
}

void TWaveformView::ZoomToSection() {
  if (!HasSection()) return;
  // For example, a section of 10..20 gets 1 s of room on each side: 12 s from 9, so the view shows
  // 9..21.
  const double room = (FEnd - FBegin) * SectionRoom;
  const double seconds = std::max(FEnd - FBegin + 2 * room, MinViewSeconds);
  ZoomTo((FBegin + FEnd - seconds) / 2, seconds);
}

int TWaveformView::RulerHeight() const {
  return fontMetrics().height() + 6;
}

std::vector<TRulerTick> TWaveformView::RulerTicks() const {
  // Label spacing is measured from the widest text in the format used, with hours once the file is
  // an hour long or more, so labels never overlap.
  const bool withHours = FDuration >= 3600;
  const double labelPx =
      fontMetrics().horizontalAdvance(withHours ? "00:00:00.00" : "00:00.00") + RulerLabelGap;
  return ::RulerTicks(FViewStart, FViewSeconds, width(), labelPx, withHours);
}

void TWaveformView::PeaksChanged() {
  update();
}

QRect TWaveformView::WaveRect() const {
  QRect area = rect();
  // The wave area lies below the ruler and, while the scroll bar shows, ends just above it.
  area.setTop(RulerHeight());
  if (FScrollBar->isVisible()) area.setBottom(FScrollBar->geometry().top() - 1);
  return area;
}

double TWaveformView::XOfTime(double seconds) const {
  if (FViewSeconds <= 0) return 0;
  // Times outside the view map outside 0..width, and callers skip or clip them. For example, with
  // a view of 10..20 and a width of 200, 15 s maps to 100 px.
  return (seconds - FViewStart) / FViewSeconds * width();
}

double TWaveformView::TimeAtX(double x) const {
  if (width() <= 0) return FViewStart;
  // Clamped into the file, so a press past either edge reads as 0 or the file's length.
  return std::clamp(FViewStart + x / width() * FViewSeconds, 0.0, FDuration);
}

double TWaveformView::Rounded(double seconds) const {
  if (FTimeStep <= 0) return seconds;
  // Rounds to the nearest multiple of the step, kept inside the file. For example, with a step of
  // 0.01, 1.234 becomes 1.23.
  return std::clamp(std::round(seconds / FTimeStep) * FTimeStep, 0.0, FDuration);
}

double TWaveformView::DragEnd(double seconds) const {
  const double snapped = SnapToMarker(seconds);
  // A snapped marker time is used exactly as it is; only a time that did not snap is rounded to
  // the step.
  return snapped != seconds ? snapped : Rounded(seconds);
}

double TWaveformView::MinSectionSeconds() const {
  return FTimeStep > 0 ? FTimeStep : MinUnroundedSection;
}

void TWaveformView::UpdateScrollBar() {
  const bool zoomed = IsZoomed();
  FSettingScrollBar = true;
  if (zoomed) {
    // For example, a 60 s file viewed 10 s wide from 20 s gives a range of 0..50000, a page of
    // 10000, a single step of 1000 and a value of 20000.
    const int page = static_cast<int>(std::lround(FViewSeconds * 1000));
    FScrollBar->setRange(0, static_cast<int>(std::lround((FDuration - FViewSeconds) * 1000)));
    FScrollBar->setPageStep(std::max(1, page));
    FScrollBar->setSingleStep(std::max(1, page / 10));
    FScrollBar->setValue(static_cast<int>(std::lround(FViewStart * 1000)));
  }
  FSettingScrollBar = false;
  // Geometry is set here only when the visibility flips; resizeEvent keeps it in place after that.
  if (zoomed != FScrollBar->isVisible()) {
    const int h = FScrollBar->sizeHint().height();
    FScrollBar->setGeometry(0, height() - h, width(), h);
    FScrollBar->setVisible(zoomed);
  }
}

void TWaveformView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = FScrollBar->sizeHint().height();
  FScrollBar->setGeometry(0, height() - h, width(), h);
}

void TWaveformView::DrawPeaks(QPainter& painter, const QRect& area) {
  // Mono peaks take one lane. Anything else, including no peaks at all, takes two, so the centre
  // lines show before the peaks arrive.
  const int lanes = FPeaks && FPeaks->Channels() == 1 ? 1 : 2;
  const double laneHeight = static_cast<double>(area.height()) / lanes;
  const QColor wave =
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
  painter.setPen(palette().color(QPalette::Mid));
  for (int lane = 0; lane < lanes; ++lane) {
    const int y = area.top() + static_cast<int>(laneHeight * (lane + 0.5));
    painter.drawLine(area.left(), y, area.right(), y);
  }
  if (!FPeaks || FViewSeconds <= 0 || area.width() <= 0) return;

  std::vector<TPeakColumn> columns(static_cast<size_t>(area.width()));
  // One column per pixel, each covering FViewSeconds / width seconds from the view's start.
  FPeaks->GetColumns(FViewStart, FViewSeconds / area.width(), columns);
  painter.setPen(Qt::NoPen);
  painter.setBrush(wave);
  for (int lane = 0; lane < lanes; ++lane) {
    const double centre = area.top() + laneHeight * (lane + 0.5);
    // Maps a peak value of 128 to half the lane's height less one pixel.
    const double scale = (laneHeight / 2 - 1) / 128.0;
    for (int x = 0; x < area.width(); ++x) {
      const TPeakColumn& c = columns[static_cast<size_t>(x)];
      // Columns whose peaks are not computed yet are left blank.
      if (!c.Known) continue;
      const int top = static_cast<int>(std::floor(centre - c.Channel[lane].Max * scale));
      const int bottom = static_cast<int>(std::ceil(centre - c.Channel[lane].Min * scale));
      // A height of at least one pixel keeps silence visible as a line.
      painter.drawRect(area.left() + x, top, 1, std::max(1, bottom - top));
    }
  }
}

void TWaveformView::DrawRuler(QPainter& painter, const QRect& strip) {
  painter.fillRect(strip, palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(strip.left(), strip.bottom(), strip.right(), strip.bottom());
  // The ruler's background and baseline are drawn even with no file.
  if (FDuration <= 0) return;
  const QColor text =
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  // Labelled ticks are half the strip tall and the others a fifth, each label starting 3 px right
  // of its tick.
  const int longTick = strip.height() / 2, shortTick = strip.height() / 5;
  for (const TRulerTick& tick : RulerTicks()) {
    const int x = static_cast<int>(std::lround(XOfTime(tick.Seconds)));
    painter.setPen(tick.Labelled ? text : palette().color(QPalette::Mid));
    painter.drawLine(x, strip.bottom() - (tick.Labelled ? longTick : shortTick), x, strip.bottom());
    if (tick.Labelled)
      painter.drawText(QRect(x + 3, strip.top(), 200, strip.height() - 2),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(tick.Label));
  }
}

void TWaveformView::DrawLoopsAndMarkers(QPainter& painter, const QRect& area, bool names) {
  const QFontMetrics metrics = fontMetrics();
  // The function is called twice by paintEvent: once without names, behind the section band, for
  // the loop bands, and once with names, over the peaks, for the labels and markers.
  if (!names) {
    // Saved loops: faint bands behind the section, each edged by thin lines.
    QColor band = palette().color(QPalette::Text);
    band.setAlpha(22);
    QColor edge = palette().color(QPalette::Text);
    edge.setAlpha(70);
    for (const TWaveformLoop& loop : FLoops) {
      if (!(loop.Begin < loop.End)) continue;
      const double x0 = XOfTime(loop.Begin), x1 = XOfTime(loop.End);
      if (x1 < 0 || x0 > width()) continue;
      painter.fillRect(QRectF(x0, area.top(), x1 - x0, area.height()), band);
      painter.setPen(QPen(edge, 1));
      painter.drawLine(QPointF(x0, area.top()), QPointF(x0, area.bottom()));
      painter.drawLine(QPointF(x1, area.top()), QPointF(x1, area.bottom()));
    }
    return;
  }
  // Over the peaks: the loops' names along the bottom, the markers as lines with their
  // names along the top.
  QColor loopText = palette().color(QPalette::Text);
  loopText.setAlpha(150);
  painter.setPen(loopText);
  for (const TWaveformLoop& loop : FLoops) {
    if (!(loop.Begin < loop.End) || loop.Name.isEmpty()) continue;
    const double x0 = XOfTime(loop.Begin), x1 = XOfTime(loop.End);
    // The name's room is the visible part of the loop less 3 px at each side, and names with under
    // 8 px of room are skipped.
    const QRectF room(std::max(x0, 0.0) + 3, area.bottom() - metrics.height(),
                      std::min(x1, static_cast<double>(width())) - std::max(x0, 0.0) - 6,
                      metrics.height());
    if (room.width() > 8)
      painter.drawText(
          room, Qt::AlignLeft | Qt::AlignVCenter,
          metrics.elidedText(loop.Name, Qt::ElideRight, static_cast<int>(room.width())));
  }
  const QColor markerColour = palette().color(QPalette::Link);
  for (const TWaveformMarker& marker : FMarkers) {
    const double x = XOfTime(marker.Seconds);
    if (x < -1 || x > width() + 1) continue;
    painter.setPen(QPen(markerColour, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    if (marker.Name.isEmpty()) continue;
    const QRectF label(x + 3, area.top() + 1, metrics.horizontalAdvance(marker.Name) + 4,
                       metrics.height());
    QColor behind = palette().color(QPalette::Base);
    behind.setAlpha(200);
    painter.fillRect(label, behind);
    painter.setPen(markerColour);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, marker.Name);
  }
}

void TWaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = WaveRect();
  DrawRuler(painter, QRect(0, 0, width(), area.top()));
  painter.fillRect(area, palette().color(QPalette::Base));
  if (FDuration <= 0) return;
  // Clipping keeps bands, handles and labels that reach past the wave area out of the ruler and
  // the scroll bar.
  painter.setClipRect(area);

  const QColor accent = palette().color(QPalette::Highlight);
  // The paint order sets what covers what: loop bands, then the section band, then the peaks, then
  // the names and markers, then the handles, and the position line last.
  DrawLoopsAndMarkers(painter, area, false);
  if (HasSection()) {
    const double x0 = XOfTime(FBegin), x1 = XOfTime(FEnd);
    QColor band = accent;
    band.setAlpha(55);
    painter.fillRect(QRectF(x0, area.top(), x1 - x0, area.height()), band);
  }
  DrawPeaks(painter, area);
  DrawLoopsAndMarkers(painter, area, true);
  if (HasSection()) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor handle = accent.darker(140);
    for (double t : {FBegin, FEnd}) {
      const double x = XOfTime(t);
      // A handle just off the view still draws when it lies within grip distance, matching where
      // HandleAt can take it.
      if (x < -HandleGrip || x > width() + HandleGrip) continue;
      painter.setPen(QPen(handle, 2));
      painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
      // A small flag at the top, pointing into the section, to show it can be taken.
      const double dir = t == FBegin ? 1 : -1;
      QPainterPath flag;
      flag.moveTo(x, area.top());
      flag.lineTo(x + dir * 7, area.top());
      flag.lineTo(x, area.top() + 7);
      flag.closeSubpath();
      painter.setPen(Qt::NoPen);
      painter.fillPath(flag, handle);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
  }
  if (FPosition >= 0) {
    const int x = static_cast<int>(std::lround(XOfTime(FPosition)));
    if (x >= 0 && x < width()) {
      painter.setPen(QPen(palette().color(QPalette::Text), 1));
      painter.drawLine(x, area.top(), x, area.bottom());
    }
  }
}

TWaveformView::TDrag TWaveformView::HandleAt(double x) const {
  if (!HasSection()) return dNone;
  const double toBegin = std::fabs(x - XOfTime(FBegin));
  const double toEnd = std::fabs(x - XOfTime(FEnd));
  if (std::min(toBegin, toEnd) > HandleGrip) return dNone;
  // Where both are within reach (a short section zoomed out), the nearer wins; at equal
  // distance, the one the pointer is outside of.
  if (toBegin < toEnd) return dBeginHandle;
  if (toEnd < toBegin) return dEndHandle;
  // For example, when both ends fall on the same pixel of a short section, a pointer at or left of
  // it takes the begin and a pointer to its right takes the end, so the drag widens the section in
  // the direction it goes.
  return x <= XOfTime(FBegin) ? dBeginHandle : dEndHandle;
}

void TWaveformView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FDuration <= 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  const double x = event->position().x();
  FPressX = x;
  FPressTime = TimeAtX(x);
  // The section at the press is what the release restores if the drag ends with no section.
  FOldBegin = FBegin;
  FOldEnd = FEnd;
  const TDrag handle = HandleAt(x);
  FDrag = handle != dNone ? handle : dPending;
  FMoved = false;
  event->accept();
}

void TWaveformView::DragTo(double x) {
  const double t = TimeAtX(x);
  const double gap = MinSectionSeconds();
  switch (FDrag) {
    case dNewSection: {
      // Either drag direction works, because each end is snapped or rounded on its own from the
      // earlier and later of the press and the pointer.
      const double a = DragEnd(std::min(FPressTime, t));
      const double b = DragEnd(std::max(FPressTime, t));
      // Until the drag spans a whole step, it shows no section.
      if (a < b) {
        FBegin = a;
        FEnd = b;
      } else {
        FBegin = FEnd = 0;
      }
      break;
    }
    case dBeginHandle:
      // The begin is kept at least one step, or MinUnroundedSection, before the end; the end is
      // held the same distance after the begin within the file.
      if (FEnd - gap >= 0) FBegin = std::clamp(DragEnd(t), 0.0, FEnd - gap);
      break;
    case dEndHandle:
      if (FBegin + gap <= FDuration) FEnd = std::clamp(DragEnd(t), FBegin + gap, FDuration);
      break;
    default:
      break;
  }
  update();
}

void TWaveformView::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (FDrag == dNone) {
    // With no button held, only the cursor changes, to show that a handle can be taken.
    setCursor(HandleAt(x) != dNone ? Qt::SizeHorCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
    return;
  }
  if (!FMoved) {
    // A hand's tremble is still a click.
    if (std::fabs(x - FPressX) < QApplication::startDragDistance()) return;
    FMoved = true;
    if (FDrag == dPending) FDrag = dNewSection;
  }
  DragTo(x);
  event->accept();
}

void TWaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FDrag == dNone) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  // A release that never moved is a click: it seeks to the time of the press and leaves the
  // section alone.
  if (!FMoved) {
    FDrag = dNone;
    emit SeekRequested(FPressTime);
    return;
  }
  DragTo(event->position().x());
  FDrag = dNone;
  if (!HasSection()) {
    // The drag made no section: the one before stays.
    FBegin = FOldBegin;
    FEnd = FOldEnd;
    update();
    return;
  }
  // Emits only on a real change, so a drag that ends where it began tells nothing.
  if (FBegin != FOldBegin || FEnd != FOldEnd) emit SectionSelected(FBegin, FEnd);
}

void TWaveformView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FDuration <= 0) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  // The press that began this double-click already asked for its seek; its release
  // must do nothing more.
  FDrag = dNone;
  event->accept();
  const double t = TimeAtX(event->position().x());
  // A double click inside the section plays it; anywhere else it shows the whole file.
  if (HasSection() && t >= FBegin && t <= FEnd)
    emit PlaySectionRequested();
  else
    ZoomToWholeFile();
}

void TWaveformView::wheelEvent(QWheelEvent* event) {
  if (FDuration <= 0) {
    QWidget::wheelEvent(event);
    return;
  }
  const QPoint delta = event->angleDelta();
  const bool sideways =
      delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier) != Qt::NoModifier;
  // One wheel notch is 120 units. A positive notch scrolls earlier by a tenth of the view's width,
  // or zooms in, showing 0.8 of the span.
  const double notches = (delta.x() != 0 ? delta.x() : delta.y()) / 120.0;
  if (notches == 0) return;
  event->accept();
  if (sideways) {
    ZoomTo(FViewStart - notches * ScrollPerNotch * FViewSeconds, FViewSeconds);
    return;
  }
  // The time under the pointer stays under it.
  const double x = event->position().x();
  const double under = TimeAtX(x);
  const double seconds = std::clamp(FViewSeconds * std::pow(ZoomPerNotch, notches),
                                    std::min(MinViewSeconds, FDuration), FDuration);
  // For example, with a view of 0..10 and a width of 100, one notch at x = 50 (5 s) gives 8 s
  // starting at 5 - 0.5 * 8 = 1, so the view shows 1..9.
  ZoomTo(under - x / std::max(1, width()) * seconds, seconds);
}

void TWaveformView::keyPressEvent(QKeyEvent* event) {
  // Escape is taken only while zoomed; otherwise it passes on to the parent widget.
  if (event->key() == Qt::Key_Escape && IsZoomed()) {
    ZoomToWholeFile();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}
