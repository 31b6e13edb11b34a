#include "util/ResourceFactory.h"

namespace {

struct TResourceEntry {
  int Number;
  const char* Text;
};

// Reserved example addresses: the program has no web site or mailbox of its own yet.
constexpr TResourceEntry ResourceTable[] = {
    {2000, "Lorvane"},
    {3002, "http://www.lorvane.example/"},
    {4000, "support@lorvane.example"},
};

}  // namespace

std::string TResourceFactory::GetText(int number) const {
  for (const TResourceEntry& entry : ResourceTable)
    if (entry.Number == number) return entry.Text;
  return {};
}
