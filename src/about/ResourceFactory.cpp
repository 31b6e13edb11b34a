#include "about/ResourceFactory.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// The texts are enciphered at compile time so that they do not stand in the program file
// as plain text; the key only has to differ per position.
constexpr unsigned char KeyAt(size_t i) {
  return static_cast<unsigned char>(0x5A + 31 * i);
}

template <size_t N>
struct TEnciphered {
  std::array<char, N - 1> Bytes{};
  constexpr explicit TEnciphered(const char (&text)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) Bytes[i] = static_cast<char>(text[i] ^ KeyAt(i));
  }
  constexpr std::string_view View() const { return {Bytes.data(), Bytes.size()}; }
};

constexpr TEnciphered ProductName("Lorvane");
constexpr TEnciphered MakerDomain("lorvane.org");
constexpr TEnciphered WebAddress("https://lorvane.org");
constexpr TEnciphered SupportEmail("support@lorvane.org");

struct TEntry {
  int32_t Number;
  std::string_view Enciphered;
};

constexpr std::array<TEntry, 4> Table = {{
    {rsProductName, ProductName.View()},
    {rsMakerDomain, MakerDomain.View()},
    {rsWebAddress, WebAddress.View()},
    {rsSupportEmail, SupportEmail.View()},
}};

}  // namespace

std::string TResourceFactory::Text(int32_t number) const {
  for (const TEntry& entry : Table) {
    if (entry.Number != number) continue;
    std::string text(entry.Enciphered);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(text[i] ^ KeyAt(i));
    return text;
  }
  return {};
}
