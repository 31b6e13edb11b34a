// The program's windows, made as the program makes them, with the list at hand and every
// message box recorded. The preview plays on the render seam: nothing is heard until the
// test renders (PlayUntil).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "filelist/SourceList.h"
#include "filelist/ui/FileListController.h"
#include "playback/ui/PreviewController.h"
#include "support/DataHome.h"
#include "support/Fixtures.h"
#include "support/ManualOutput.h"
#include "support/RecordingMessageSink.h"
#include "support/RenderWithEvents.h"
#include "support/TempDir.h"

class TMainFormTest : public testing::Test {
 protected:
  TMainFormTest()
      : Windows([this] { return &Output; }),
        Form(Windows.MainForm()),
        ListView(*Form.findChild<QTreeView*>("lvSourceFile")),
        List(Form.SourceList()) {}

  // Renders the preview, with the window's events between blocks, until `done` holds.
  bool PlayUntil(const std::function<bool()>& done) { return RenderWithEvents(Output, done); }

  // What the view shows in a cell.
  QString Cell(int row, int column) const {
    return ListView.model()->index(row, column).data().toString();
  }

  // Row texts as the view shows them: "number name duration", one string per row.
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < List.Count(); ++i) rows << Cell(i, 0) + " " + Cell(i, 1) + " " + Cell(i, 2);
    return rows;
  }

  QStringList Paths() const {
    QStringList paths;
    for (const TListRow& row : List.Rows()) paths << QString::fromStdString(row.Path);
    return paths;
  }

  // The list restored at start, once its files are measured.
  void AddStoredFiles(const std::vector<std::string>& paths) {
    Form.FileList().AddStoredFiles(paths);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form.FileList().IsMeasuring(); }, 60000));
  }

  // The row's file open and paused at its start, the row the only selected one and focused.
  void OpenPaused(int row) {
    List.SelectOnly(row);
    Form.Preview().miStop1Click();
    Form.Preview().miPlay1Click();
    Form.Preview().miPause1Click();
  }

  // A one-second WAV copied to `path` (folders made as needed).
  static QString Tone(const std::string& path) {
    static const std::string source = ToneFixture("tone-1s.wav", 1.0);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(source, path);
    return QString::fromStdString(path);
  }

  // Each test's practice database is its own: files of the same content are the same
  // file to it.
  TOwnDataHome DataHome;
  TRecordingMessageSink Messages;
  TManualOutput Output;  // outlives the windows, whose player plays into it
  TApplicationWindows Windows;
  TMainForm& Form;
  QTreeView& ListView;
  TSourceList& List;
};
