// The program's string table and its five windows, made in a fixed order when the program
// starts and kept until it ends: the main window first (its creation sets up the audio
// library and the player before any other window exists), then the progress window, the
// adding-files dialog, the About box and the options dialog. UI thread only.
#pragma once

#include <memory>

#include "about/ResourceFactory.h"
#include "audio/Player.h"

class TAboutBox;
class TMainForm;
class TOptionsForm;
class TProgressForm;
class TWaitingDialog;

class TApplicationWindows {
 public:
  // The preview plays through `output`; none: the process's sound output (see TMainForm).
  explicit TApplicationWindows(TPlayer::TOutputSource output = {});
  ~TApplicationWindows();
  TApplicationWindows(const TApplicationWindows&) = delete;
  TApplicationWindows& operator=(const TApplicationWindows&) = delete;

  TMainForm& MainForm() const { return *FMainForm; }
  TProgressForm& ProgressForm() const { return *FProgressForm; }
  TWaitingDialog& WaitingDialog() const { return *FWaitingDialog; }
  TAboutBox& AboutBox() const { return *FAboutBox; }
  TOptionsForm& OptionsForm() const { return *FOptionsForm; }

 private:
  TResourceFactory FResources;
  std::unique_ptr<TMainForm> FMainForm;
  // Owned by the main window, so they stay over it and go with it.
  TProgressForm* FProgressForm;
  TWaitingDialog* FWaitingDialog;
  TAboutBox* FAboutBox;
  TOptionsForm* FOptionsForm;
};
