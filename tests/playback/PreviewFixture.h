// The preview without the main window: the widgets and menu commands it is given, made
// with the names, ranges and steps the window gives them, under one widget that is never
// shown; the list's rows, with their view, and the list's controller over them; the player on the
// render seam, which the test renders (RenderWithEvents); every message box recorded.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <stdexcept>
#include <string>

#include "audio/Player.h"
#include "filelist/SourceList.h"
#include "filelist/ui/FileListController.h"
#include "filelist/ui/SourceListModel.h"
#include "playback/ui/PreviewController.h"
#include "playback/ui/WaveformView.h"
#include "support/ManualOutput.h"
#include "support/RecordingMessageSink.h"
#include "support/RenderWithEvents.h"

// Members are built in declaration order, so Output, Player and List exist before Host and
// Widgets, and ListView can only bind after Widgets holds the tree view. They are destroyed in
// reverse order, so the controllers go before Host, and Host with every control it owns goes
// before List and Player.
class TPreviewTest : public testing::Test {
 protected:
  // Player takes a function that returns the test's manual output, so the test drives rendering
  // through Output. The static_cast holds because MakeWidgets stores a QTreeView in lvSourceFile.
  TPreviewTest()
      : Player([this] { return &Output; }),
        Widgets(MakeWidgets(Host, List)),
        ListView(*static_cast<QTreeView*>(Widgets.lvSourceFile)),
        FileList(TFileListWidgets{.Window = &Host, .lvSourceFile = &ListView, .SourceList = &List}),
        Preview(Widgets, Player) {
    // As the window does: the player's ends come to the preview as queued calls.
    Player.OnEnd = [this](TPlayer*, uint32_t file) {
      // The end comes from the player's thread, so the preview is not called there. The call is
      // queued on Host and runs only when the test processes events, for example inside PlayUntil.
      QMetaObject::invokeMethod(
          &Host, [this, file] { Preview.WMPlayerEnd(file); }, Qt::QueuedConnection);
    };
    Player.OnSectionEnd = [this](TPlayer*, uint32_t section) {
      // Section ends take the same queued path as file ends, so WMSectionEnd also runs on Host's
      // thread during event processing.
      QMetaObject::invokeMethod(
          &Host, [this, section] { Preview.WMSectionEnd(section); }, Qt::QueuedConnection);
    };
    // The preview starts stopped before any test acts on it.
    Preview.SetPlayState(psStopped);
  }
  // No end of the player's thread may arrive once the host is gone.
  ~TPreviewTest() override { Player.Close(); }

  // Finds a control or action among Host's descendants by the object name MakeWidgets gave it. A
  // misspelt name throws with that name in the message instead of dereferencing null.
  template <typename T>
  T& Control(const char* name) {
    T* control = Host.findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  // What the list's view shows in a cell.
  QString Cell(int row, int column) const {
    // An out-of-range row or column gives an invalid index, whose data reads as an empty string.
    return ListView.model()->index(row, column).data().toString();
  }

  // Renders the preview until `done` holds.
  bool PlayUntil(const std::function<bool()>& done) { return RenderWithEvents(Output, done); }

  // Every control gets host as its parent, so Host's destruction deletes them all. The ranges,
  // page steps, texts and combo items set here are the starting state the controller reads.
  static TPreviewWidgets MakeWidgets(QWidget& host, TSourceList& list) {
    // The generic lambda returns T*, so each result keeps the concrete type its TPreviewWidgets
    // field needs.
    const auto make = [&host]<typename T>(T* control, const char* name) {
      control->setParent(&host);
      control->setObjectName(name);
      return control;
    };
    const auto slider = [&](const char* name, int min, int max, int page) {
      auto* s = make(new QSlider(Qt::Horizontal), name);
      s->setRange(min, max);
      s->setPageStep(page);
      return s;
    };
    // Actions are only parented to host and added to no menu; they are found and triggered by
    // name.
    const auto action = [&host](const char* name) {
      auto* a = new QAction(&host);
      a->setObjectName(name);
      return a;
    };
    TPreviewWidgets w;
    w.lbTempo = make(new QLabel("+0%"), "lbTempo");
    // The tempo slider runs from -50 to 50 with a page step of 5, and the pitch slider from -10 to
    // 10 with a page step of 1.
    w.trackbarTempo = slider("trackbarTempo", -50, 50, 5);
    w.SpeedButton1 = make(new QToolButton, "SpeedButton1");
    w.lbPitch = make(new QLabel("+0 semitones"), "lbPitch");
    w.trackbarPitch = slider("trackbarPitch", -10, 10, 1);
    w.lbFineTune = make(new QLabel("Fine"), "lbFineTune");
    w.seFineTune = make(new QSpinBox, "seFineTune");
    w.seFineTune->setRange(-50, 50);
    w.SpeedButton2 = make(new QToolButton, "SpeedButton2");
    w.miDecrease1 = action("miDecrease1");
    w.miIncrease1 = action("miIncrease1");
    w.miReset1 = action("miReset1");
    w.btnPlay = make(new QToolButton, "btnPlay");
    w.btnPause = make(new QToolButton, "btnPause");
    w.btnStop = make(new QToolButton, "btnStop");
    w.trackbarPosition = slider("trackbarPosition", 0, 200, 5);
    w.lbPlayTimeCurrent = make(new QLabel("00:00"), "lbPlayTimeCurrent");
    w.lbSlash = make(new QLabel("/"), "lbSlash");
    w.lbPlayTimeTotal = make(new QLabel("00:00"), "lbPlayTimeTotal");
    w.Timer1 = make(new QTimer, "Timer1");
    w.Timer1->setInterval(200);
    // The timer runs every 200 ms from the start, so its timeouts fire whenever the test processes
    // events.
    w.Timer1->start();
    w.miPlay1 = action("miPlay1");
    w.miPause1 = action("miPause1");
    w.miStop1 = action("miStop1");
    w.miRewind1 = action("miRewind1");
    w.miForward1 = action("miForward1");
    w.pmiPlay1 = action("pmiPlay1");
    w.btnPlaySection = make(new QPushButton("Play Section"), "btnPlaySection");
    w.lbSectionBegin = make(new QLabel("Begin:"), "lbSectionBegin");
    w.edtBegin = make(new QLineEdit("00:00"), "edtBegin");
    w.edtBegin->setToolTip("Begin time");
    w.btnSetBegin = make(new QToolButton, "btnSetBegin");
    w.lbSectionEnd = make(new QLabel("End:"), "lbSectionEnd");
    w.edtEnd = make(new QLineEdit("00:00"), "edtEnd");
    w.edtEnd->setToolTip("End time");
    w.btnSetEnd = make(new QToolButton, "btnSetEnd");
    w.lbSectionLength = make(new QLabel, "lbSectionLength");
    w.cbRepeat = make(new QComboBox, "cbRepeat");
    w.cbRepeat->addItems({"No repeat", "Repeat section", "Repeat file", "Repeat all"});
    w.miPlayPause = action("miPlayPause");
    w.miPlaySection = action("miPlaySection");
    w.miSetBegin = action("miSetBegin");
    w.miSetEnd = action("miSetEnd");
    // These are the same three action pointers that are also stored in their own fields.
    w.SectionActions = {w.miPlaySection, w.miSetBegin, w.miSetEnd};
    w.miTempoUp1 = action("miTempoUp1");
    w.miTempoDown1 = action("miTempoDown1");
    w.miPitchUp1 = action("miPitchUp1");
    w.miPitchDown1 = action("miPitchDown1");
    w.waveform = make(new TWaveformView, "waveform");
    // The view is never shown, so it is given a fixed size; its width is 1000 px rather than a
    // default.
    w.waveform->resize(1000, 100);
    w.miZoomIn = action("miZoomIn");
    w.miZoomOut = action("miZoomOut");
    w.miZoomSection = action("miZoomSection");
    w.miZoomAll = action("miZoomAll");
    auto* view = make(new QTreeView, "lvSourceFile");
    // The model is parented to the view and is deleted with it.
    new TSourceListModel(list, view);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Several whole rows can be selected at once.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    w.lvSourceFile = view;
    w.SourceList = &list;
    w.StatusBar1 = make(new QStatusBar, "StatusBar1");
    return w;
  }

  TRecordingMessageSink Messages;
  TManualOutput Output;
  TPlayer Player;
  TSourceList List;  // before the host: the view's model watches it
  // Host is never shown. The destructor closes Player while Host still exists, so no queued end is
  // posted to a destroyed object.
  QWidget Host;
  TPreviewWidgets Widgets;
  // This is a reference to a widget that Host owns, so it is valid only as long as Host.
  QTreeView& ListView;
  TFileListController FileList;
  TPreviewController Preview;
};
