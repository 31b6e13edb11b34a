#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "about/ResourceFactory.h"
#include "audio/AudioLibrary.h"
#include "conversion/FindEncoder.h"
#include "support/Fixtures.h"
#include "util/ProgramPath.h"
#include "util/version.h"

namespace fs = std::filesystem;

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every package a Debian relation field names, alternatives included, without version
// constraints: "a (>= 1), b | c" gives a, b, c.
std::set<std::string> RelationPackages(const std::string& field) {
  std::set<std::string> names;
  std::stringstream alternatives(field);
  for (std::string relation; std::getline(alternatives, relation, ',');) {
    std::stringstream choices(relation);
    for (std::string choice; std::getline(choices, choice, '|');)
      names.insert(Trimmed(choice.substr(0, choice.find('('))));
  }
  return names;
}

// The installed packages that own `path` (dpkg -S), without their architecture, and the
// names they provide: a dependency on a provided name is met by them too.
std::set<std::string> OwningPackages(const fs::path& path) {
  std::string output;
  if (RunProgram({"dpkg-query", "-S", path.string()}, &output) != 0) return {};
  std::set<std::string> names;
  std::stringstream owners(output.substr(0, output.find(": ")));
  for (std::string owner; std::getline(owners, owner, ',');) {
    const std::string name = Trimmed(owner.substr(0, owner.find(':')));
    names.insert(name);
    std::string provides;
    if (RunProgram({"dpkg-query", "-W", "-f=${Provides}", name}, &provides) == 0)
      names.merge(RelationPackages(provides));
  }
  return names;
}

// The package shows the About box's name, site and address, and the program's version.
TEST(PackageTest, DescribesTheProgramAsItsAboutBoxDoes) {
  const TResourceFactory texts;
  EXPECT_EQ(LORVANE_PACKAGE_VERSION, std::string(ProgramVersion));
  EXPECT_EQ(LORVANE_PACKAGE_HOMEPAGE, texts.Text(rsWebAddress));
  EXPECT_EQ(LORVANE_PACKAGE_CONTACT,
            texts.Text(rsProductName) + " <" + texts.Text(rsSupportEmail) + ">");
}

// dpkg-shlibdeps sees the libraries the programs link, not the programs they start or the
// files they open by name: those packages are declared by hand and must be the ones that
// hold them on this Debian system (scripts/install-deps installed both).
TEST(PackageTest, DependsOnWhatTheProgramsStartAndOpen) {
  const std::set<std::string> declared = RelationPackages(LORVANE_PACKAGE_DEPENDS);
  const char* path = std::getenv("PATH");
  const std::string encoder = FindOnPath(EncoderFileName, path ? path : "");
  ASSERT_FALSE(encoder.empty()) << "no " << EncoderFileName << " on the PATH";
  ASSERT_TRUE(fs::exists(SystemMidiFontPath)) << SystemMidiFontPath << " is missing";
  const struct {
    std::string What;
    fs::path File;
  } needs[] = {
      // The packages hold the files the links lead to.
      {"the encoder", fs::canonical(encoder)},
      {"the General MIDI SoundFont", fs::canonical(SystemMidiFontPath)},
  };
  for (const auto& need : needs) {
    const std::set<std::string> owners = OwningPackages(need.File);
    ASSERT_FALSE(owners.empty()) << need.File << " belongs to no package";
    bool found = false;
    std::string names;
    for (const std::string& owner : owners) {
      found = found || declared.count(owner) > 0;
      names += " " + owner;
    }
    EXPECT_TRUE(found) << need.What << " " << need.File << " comes from a package named or "
                       << "providing one of" << names << ", none of them in \""
                       << LORVANE_PACKAGE_DEPENDS << "\"";
  }
}

}  // namespace
