// The one way the programs write a result file, on the paths a run meets: a
// new name, a file to replace, a symbolic link (to a file, or to one still
// to come), an input of the run behind another name, a null device and a
// full one. The first byte chooses the path, the second the length of its
// name, the rest is the text. A write leaves the path with all of the text
// (or, where it fails, says so and changes nothing), keeps links and device
// nodes what they are, never touches an input, and leaves no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/output_file.hpp"
#include "fuzz_support.hpp"
#include "private_mounts.hpp"

using namespace uplim;
namespace fs = std::filesystem;

namespace {

// Device nodes live only in a private mount namespace; without one (no
// CAP_SYS_ADMIN) the device paths are not tried.
std::unique_ptr<testing::PrivateScratch> devices;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

bool refused(const std::function<void()>& f, const std::string& must_name) {
  try {
    f();
  } catch (const files::OutputError& e) {
    fuzz::require(std::string_view(e.what()).find(must_name) != std::string_view::npos,
                  "a refusal that does not name " + must_name + ": " + e.what());
    return true;
  }
  return false;
}

}  // namespace

UPLIM_FUZZ_INITIALIZE({
  // Before libFuzzer starts threads of its own: a process with threads
  // cannot leave its mount namespace.
  devices = std::make_unique<testing::PrivateScratch>();
  if (!devices->why_not().empty() || !devices->make_device("null", 1, 3) ||
      !devices->make_device("full", 1, 7)) {
    std::fprintf(
        stderr, "output_file_fuzz: device paths not tried: %s\n",
        devices->why_not().empty() ? "cannot make device nodes" : devices->why_not().c_str());
    devices.reset();
  }
})

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const fs::path dir = fs::current_path() / "out";
  fs::remove_all(dir);
  fs::create_directory(dir);
  // Names from 1 to 250 bytes: the temporary file's name must still fit.
  const fs::path out = dir / std::string(1 + data[1] % 250, 'r');
  const fs::path input = dir / "input.txt", target = dir / "target.txt";
  const std::string before = "the run's input\n";
  put(input, before);
  // A file named as an old fixed temporary file would be: never touched.
  const fs::path stale = dir / (out.filename().string().substr(0, 200) + ".part");
  put(stale, "stale\n");
  std::set<std::string> expected = {out.filename().string(), input.filename().string(),
                                    stale.filename().string()};
  const std::vector<files::NamedInput> inputs = {{input.string(), "the events"}};

  switch (kind) {
    case 0:  // a new name
    case 1:  // a file to replace, whose permissions stay
      if (kind == 1) {
        put(out, "yesterday\n");
        fs::permissions(out,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      }
      files::refuse_output_that_is_an_input(out, inputs, "-o");
      files::write_file(out, text, files::Durability::unsynced);
      fuzz::require(contents(out) == text, "the file does not hold the text");
      if (kind == 1) {
        fuzz::require((fs::status(out).permissions() & fs::perms::all) ==
                          (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read),
                      "the permissions of the replaced file changed");
      }
      break;
    case 2:  // a link to a file
    case 3:  // a link to a file still to come
      if (kind == 2) put(target, "yesterday\n");
      fs::create_symlink(target.filename(), out);
      expected.insert(target.filename().string());
      files::refuse_output_that_is_an_input(out, inputs, "-o");
      files::write_file(out, text, files::Durability::unsynced);
      fuzz::require(fs::is_symlink(fs::symlink_status(out)), "the link was replaced");
      fuzz::require(contents(target) == text, "the file behind the link does not hold the text");
      break;
    case 4:  // the input behind a hard link
    case 5:  // the input behind a symbolic link
      if (kind == 4) {
        fs::create_hard_link(input, out);
      } else {
        fs::create_symlink(input, out);
      }
      fuzz::require(
          refused([&] { files::refuse_output_that_is_an_input(out, inputs, "-o"); }, out.string()),
          "an output that is an input was not refused");
      break;
    case 6:    // a null device
    case 7: {  // a full device
      if (!devices) return 0;
      const fs::path device = devices->dir() / (kind == 6 ? "null" : "full");
      files::check_writable(device);
      const bool failed = refused(
          [&] { files::write_file(device, text, files::Durability::unsynced); }, device.string());
      fuzz::require(failed == (kind == 7 && !text.empty()),
                    kind == 6 ? "a write to a null device failed"
                              : "a full device took the text without an error");
      fuzz::require(testing::is_character_device(device), "the device node was replaced");
      fuzz::require(names_in(devices->dir()) == std::set<std::string>{"full", "null"},
                    "a file left beside the devices");
      return 0;
    }
  }
  fuzz::require(contents(input) == before, "the input was changed");
  fuzz::require(contents(stale) == "stale\n", "a file beside the output was changed");
  fuzz::require(names_in(dir) == expected, "a temporary file was left behind");
  return 0;
}
