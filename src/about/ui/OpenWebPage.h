// Opens a page of the maker's site in the browser, telling the site the program's name
// and version. UI thread only.
#pragma once

#include <string>

// Completes `address` (scheme, "ver" and "p" query) and opens it when it lies on the
// maker's site; any other address, and an empty one, opens nothing. When no browser can
// show it, a warning box says so.
void OpenWebPage(const std::string& address);
