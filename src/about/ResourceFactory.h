// The program's string table: a few texts looked up by number, kept enciphered in the
// program file and deciphered when asked for. Any thread (read-only data).
#pragma once

#include <cstdint>
#include <string>

enum TResourceNumber : int32_t {
  rsProductName = 2000,  // also the main window's caption
  rsMakerDomain = 3000,  // the only site OpenWebPage opens
  rsWebAddress = 3002,
  rsSupportEmail = 4000,
};

class TResourceFactory {
 public:
  // The text stored under `number`; empty for a number the table does not hold.
  std::string Text(int32_t number) const;
};
