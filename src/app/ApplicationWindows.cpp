/*
 * Creates the main window and hands it its four dialogs, all parented to it.
 */
#include "app/ApplicationWindows.h"

#include "about/ui/AboutBox.h"
#include "app/MainForm.h"
#include "conversion/ui/ProgressForm.h"
#include "filelist/ui/WaitingDialog.h"
#include "settings/Configuration.h"
#include "settings/ui/OptionsForm.h"

#include <utility>

// FResources is declared before FMainForm, so it exists before the main window is given it.
TApplicationWindows::TApplicationWindows(TPlayer::TOutputSource output)
    : FMainForm(std::make_unique<TMainForm>(FResources, std::move(output))),
      FProgressForm(new TProgressForm(FMainForm.get())),
      FWaitingDialog(new TWaitingDialog(FMainForm.get())),
      FAboutBox(new TAboutBox(FMainForm.get())),
      // The settings store the main window's creation made.
      FOptionsForm(new TOptionsForm(*Configuration, FMainForm.get())) {
  FMainForm->SetForms(FProgressForm, FWaitingDialog, FAboutBox, FOptionsForm);
}

// Defined here, where TMainForm is complete, as its unique_ptr needs.
TApplicationWindows::~TApplicationWindows() = default;
