// The program's string table: a few fixed texts looked up by number. The main window
// takes its caption from entry 2000; the About box keeps an instance of its own for the
// product name (2000), the web address (3002) and the support address (4000).
// Any thread (read-only after construction).
#pragma once

#include <string>

class TResourceFactory {
 public:
  // The text kept under `number`; empty when there is none.
  std::string GetText(int number) const;
};
