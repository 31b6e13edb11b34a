// Output file names: the name pattern as a run uses it, the full output path that never
// overwrites anything, and the chosen output folder's making; the pattern's expansion
// comes with util/FileNamePattern.h. Paths use "/". Any thread:
// nothing here asks or tells the user anything, and TOutputNames may be shared by threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "util/FileNamePattern.h"

// The pattern stored in the settings file `settingsFile`, as a run uses it: every
// character of InvalidNameChars left out. A control character (ESC, BEL, a line break...)
// is refused rather than left out, since the user would not see what was taken away:
// throws std::invalid_argument naming the setting, the file and the pattern (escaped).
std::string RunNamePattern(const std::string& stored, const std::string& settingsFile);

// folder + name + "." + ext, or with "(1)", "(2)"... before the dot while that path is
// taken; nothing that exists at the path (file, folder, link) is ever overwritten.
std::string MakeOutputFileName(const std::string& sourceFile, const std::string& folder,
                               const std::string& pattern, int32_t tempo, const std::string& ext);

// The output names of one run, decided in list order before its files start. A name is
// free when nothing exists at its path (file, folder, link) and no earlier file of the
// run holds it, so two sources of one name get "Name" and "Name(1)" however many files
// are converted at once and in whatever order they end.
class TOutputNames {
 public:
  // As MakeOutputFileName, also passing over the names this run holds; the name is held
  // from now on.
  std::string Plan(const std::string& sourceFile, const std::string& folder,
                   const std::string& pattern, int32_t tempo, const std::string& ext);
  // The same with the pitch change and the section in the name (TNameValues).
  std::string Plan(const std::string& sourceFile, const std::string& folder,
                   const std::string& pattern, const TNameValues& values, const std::string& ext);
  // For a held name that something else took before the output was published: the next
  // free numbered name of the same name ("Name(2)" after "Name(1)"), held from now on.
  std::string NextFree(const std::string& takenPath);

 private:
  struct TName {
    std::string Folder, Name, Ext;  // folder with its "/", name without number, no dot
    int Number = 0;                 // 0: no "(n)"
  };
  std::string FreePath(TName& name);

  std::mutex FLock;
  std::map<std::string, TName> FHeld;  // by full path
};

// Whether `folder` is a folder that exists (a link to one counts).
bool OutputFolderExists(const std::string& folder);
// Makes the chosen output folder with every missing parent. Empty when it is a folder
// afterwards; otherwise the sentence for the user saying why not ("Unable to create folder
// ..."). Asks and tells nothing: whether to make it is the caller's question.
std::string MakeOutputFolder(const std::string& folder);
