// How the conversion's time grows with the number of tag fields in a source: FLAC files
// of one second with 12 500 to 200 000 Vorbis comments go through lorvane-convert, and
// the wall time, the time per 10 000 comments and the peak memory are printed. Linear
// work keeps the time per 10 000 comments about level from row to row.
// Usage: tags_bench

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;

std::string MakeFlood(const std::string& folder, const std::string& plain, int comments) {
  const std::string path = folder + "/flood-" + std::to_string(comments) + ".flac";
  if (fs::exists(path)) return path;
  fs::copy_file(plain, path);
  TagLib::FLAC::File file(path.c_str(), false);
  TagLib::Ogg::XiphComment* tag = file.xiphComment(true);
  tag->addField("TITLE", "Flood");
  for (int i = 0; i < comments; ++i)
    tag->addField("NOTE" + TagLib::String::number(i % 50), TagLib::String::number(i), false);
  if (!file.save()) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace

int main() {
  const std::string folder = BenchFolder("tags");
  const std::string plain = folder + "/plain.flac";
  MakeWithFfmpeg(plain, MusicLikeSignal(1));
  const std::string program =
      (fs::read_symlink("/proc/self/exe").parent_path() / "lorvane-convert").string();
  const std::string outputs = folder + "/out";
  std::printf("comments   seconds   per 10 000   peak MiB\n");
  for (const int comments : {12500, 50000, 100000, 200000}) {
    const std::string source = MakeFlood(folder, plain, comments);
    fs::remove_all(outputs);
    fs::create_directories(outputs);
    const TRunResult run = RunTimed({program, "--output-dir", outputs, "--tempo", "20", source});
    std::printf("%8d %9.2f %12.3f %10.1f%s\n", comments, run.Seconds,
                run.Seconds / comments * 10000, run.PeakMiB,
                run.ExitStatus == 0 ? "" : "  (failed)");
  }
  return 0;
}
