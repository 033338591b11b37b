// How a TableSet reads its folder: only regular files of a size their layout
// allows, MANIFEST.txt once and each table once, the same manifest rules for
// a load and for check_table_files, preliminary tables only when allowed.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "private_mounts.hpp"
#include "table_fixtures.hpp"
#include "uplim/core.hpp"
#include "uplim/sha256.hpp"

namespace {

namespace fs = std::filesystem;
namespace ut = uplim::testing;

const std::array<const char*, 7> kFiles = {"CMaxf.txt",    "CMaxfLow.txt", "CMaxflowNew.txt",
                                           "y_vs_CLf.txt", "CLtable.txt",  "CLtableNew.txt",
                                           "ymintable.txt"};

uplim::TableOptions hashed() {
  uplim::TableOptions o;
  o.digest = uplim::sha256_hex;
  return o;
}

// MANIFEST.txt in `dir` with `head` and the SHA-256 line of each file as it is now.
void write_manifest(const fs::path& dir, const std::string& head = "profile: production\n") {
  std::ofstream out(dir / "MANIFEST.txt", std::ios::binary);
  out << "uplim-tablegen manifest\n" << head;
  for (const char* f : kFiles)
    out << "SHA256 (" << f << ") = " << uplim::sha256_file(dir / f) << "\n";
}

// The TableError of loading `dir`, or a failure if it loads.
uplim::TableError load_error(const fs::path& dir, const uplim::TableOptions& options = hashed()) {
  try {
    (void)uplim::TableSet::load(dir, options);
  } catch (const uplim::TableError& e) {
    return e;
  }
  ADD_FAILURE() << "loaded " << dir;
  return uplim::TableError("", 0, "", "");
}

TEST(CoreTableFiles, AFileThatIsNoTableFileIsRefusedByNameWithoutWaiting) {
  struct Case {
    const char* what;
    const char* file;
    void (*make)(const fs::path& path);
    const char* says;
  };
  const std::vector<Case> cases = {
      // A FIFO without a writer would block an open for reading forever.
      {"a FIFO", "CMaxf.txt", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
      {"a link to a FIFO", "CLtableNew.txt",
       [](const fs::path& p) {
         ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
         fs::create_symlink(p.string() + ".fifo", p);
       },
       "it is a FIFO, not a regular file"},
      {"a folder", "CLtable.txt", [](const fs::path& p) { fs::create_directory(p); },
       "it is a folder, not a regular file"},
      // 64 MiB without disk blocks: far beyond what 100 rows of 2000 levels take.
      {"a file larger than its layout", "ymintable.txt",
       [](const fs::path& p) {
         std::ofstream{p};
         fs::resize_file(p, 64 << 20);
       },
       "67108864 bytes, more than the 7360176 that a file of its layout can take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ut::TempDir dir;
    ut::TableSet().write();
    const fs::path path = fs::path(dir.path()) / c.file;
    fs::remove(path);
    c.make(path);
    const uplim::TableError e = load_error(dir.path());
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(e.line(), 0);
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    // check_table_files reports the same for that file and reads the others.
    const auto checked = uplim::check_table_files(dir.path(), hashed());
    for (const auto& f : checked.files) {
      if (f.file == c.file) {
        EXPECT_EQ(f.state, uplim::TableFileState::broken);
        EXPECT_EQ(f.message, e.what());
      } else if (!(f.file == "CMaxfLow.txt" && std::string(c.file) == "CMaxf.txt")) {
        EXPECT_EQ(f.state, uplim::TableFileState::unlisted) << f.file << ": " << f.message;
      }
    }
  }
}

// A link to an endless device (a zero device node in a private mount
// namespace) is refused by what it is, before a byte is read: no load runs
// out of memory on it.
TEST(CoreTableFiles, ALinkToAnEndlessDeviceIsRefusedByName) {
  const ut::PrivateScratch scratch;
  if (!scratch.why_not().empty()) GTEST_SKIP() << scratch.why_not();
  ASSERT_TRUE(scratch.make_device("zero", 1, 5));
  ut::TempDir dir;
  ut::TableSet().write();
  const fs::path path = fs::path(dir.path()) / "CMaxfLow.txt";
  fs::remove(path);
  fs::create_symlink(scratch.dir() / "zero", path);
  const uplim::TableError e = load_error(dir.path());
  EXPECT_EQ(e.file(), path);
  EXPECT_NE(std::string(e.what()).find("it is a character device, not a regular file"),
            std::string::npos)
      << e.what();
}

// Opens of the files of `dir` while `run` runs, by name (inotify sees every
// open of a file in a watched folder, whoever makes it).
template <class Run>
std::map<std::string, int> opens_during(const fs::path& dir, Run run) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, dir.c_str(), IN_OPEN), 0);
  run();
  std::map<std::string, int> opens;
  alignas(inotify_event) char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) ++opens[event->name];
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(fd);
  return opens;
}

TEST(CoreTableFiles, OneLoadOpensTheManifestOnceAndEachTableOnce) {
  ut::TempDir dir;
  ut::TableSet().write();
  write_manifest(dir.path());
  const auto opens =
      opens_during(dir.path(), [&] { (void)uplim::TableSet::load(dir.path(), hashed()); });
  std::map<std::string, int> once{{"MANIFEST.txt", 1}};
  for (const char* f : kFiles) once[f] = 1;
  EXPECT_EQ(opens, once);
  // A load of some parts opens only their files (and the manifest).
  uplim::TableOptions levels = hashed();
  levels.parts = uplim::TableParts::levels;
  EXPECT_EQ(opens_during(dir.path(), [&] { (void)uplim::TableSet::load(dir.path(), levels); }),
            (std::map<std::string, int>{{"MANIFEST.txt", 1}, {"CLtable.txt", 1}}));
}

TEST(CoreTableFiles, AManifestLineThatCannotBeTrustedIsRefusedByLoadAndCheckAlike) {
  const std::string ok = "SHA256 (CMaxf.txt) = " + std::string(64, 'a') + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::int64_t line;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a second checksum of one file", "profile: production\n" + ok + ok, 3,
       "a second checksum of CMaxf.txt (the first is on line 2)"},
      {"a digest of 63 digits", "SHA256 (CMaxf.txt) = " + std::string(63, 'a') + "\n", 1,
       "expected 'SHA256 (<file>) = <64 hex digits>'"},
      {"no file name", "SHA256 () = " + std::string(64, 'a') + "\n", 1,
       "expected 'SHA256 (<file>) = <64 hex digits>'"},
      {"a scale that is no number", "profile: quick, scale 0,1\n", 1, "found scale '0,1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ut::TempDir dir;
    ut::TableSet().write();
    std::ofstream(fs::path(dir.path()) / "MANIFEST.txt", std::ios::binary) << c.text;
    const fs::path manifest = fs::path(dir.path()) / "MANIFEST.txt";
    const uplim::TableError e = load_error(dir.path());
    EXPECT_EQ(e.file(), manifest);
    EXPECT_EQ(e.line(), c.line);
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    // Also without a digest, and with the check it is for.
    EXPECT_EQ(std::string(load_error(dir.path(), uplim::TableOptions{}).what()), e.what());
    try {
      (void)uplim::check_table_files(dir.path(), hashed());
      ADD_FAILURE() << "checked";
    } catch (const uplim::TableError& f) {
      EXPECT_EQ(std::string(f.what()), e.what());
    }
  }
  // What a good manifest says, with CR LF line ends and a byte-order mark.
  const auto m = uplim::TableManifest::parse(
      "\xEF\xBB\xBFgenerator version: 1.0\r\nprofile: quick, scale 0.01\r\nSHA256 (CMaxf.txt) = " +
          std::string(64, 'A') + "\r\n",
      "m");
  EXPECT_EQ(m.generator_version, "1.0");
  EXPECT_EQ(m.profile, "quick");
  EXPECT_EQ(m.scale, 0.01);
  EXPECT_EQ(m.sha256.at("CMaxf.txt"), std::string(64, 'a'));
  EXPECT_TRUE(m.preliminary());
}

TEST(CoreTableFiles, FilesSwappedUnderAMatchingManifestFailTheCheckAsTheyFailALoad) {
  ut::TempDir dir;
  ut::TableSet().write();
  const fs::path d = dir.path();
  fs::rename(d / "CLtable.txt", d / "swap");
  fs::rename(d / "CLtableNew.txt", d / "CLtable.txt");
  fs::rename(d / "swap", d / "CLtableNew.txt");
  write_manifest(d);
  const uplim::TableError e = load_error(d);
  EXPECT_EQ(e.file(), d / "CLtable.txt");
  EXPECT_GT(e.line(), 0);
  const auto checked = uplim::check_table_files(d, hashed());
  ASSERT_EQ(checked.files.size(), kFiles.size());
  for (const auto& f : checked.files) {
    const bool swapped = f.file == "CLtable.txt" || f.file == "CLtableNew.txt";
    EXPECT_EQ(f.state, swapped ? uplim::TableFileState::broken : uplim::TableFileState::ok)
        << f.file << ": " << f.message;
    EXPECT_EQ(f.sha256, uplim::sha256_file(d / f.file));
  }
  EXPECT_EQ(checked.files[4].message, e.what());
  // A changed file, a missing one, and CMaxfLow.txt, which needs CMaxf.txt.
  ut::TableSet().write();
  write_manifest(d);
  std::ofstream(d / "ymintable.txt", std::ios::app) << "a note\n";
  fs::remove(d / "CMaxf.txt");
  const auto second = uplim::check_table_files(d, hashed());
  EXPECT_EQ(second.files[0].state, uplim::TableFileState::missing);
  EXPECT_EQ(second.files[1].state, uplim::TableFileState::not_checked);
  EXPECT_EQ(second.files[2].state, uplim::TableFileState::ok);
  EXPECT_EQ(second.files[6].state, uplim::TableFileState::changed);
  EXPECT_NE(second.files[6].message.find("ymintable.txt: the file does not match MANIFEST.txt"),
            std::string::npos)
      << second.files[6].message;
}

TEST(CoreTableFiles, PreliminaryTablesLoadOnlyWhenAllowed) {
  struct Case {
    const char* head;
    bool preliminary;
  };
  const std::vector<Case> cases = {
      {"profile: quick\n", true},
      {"profile: production, scale 0.5\n", true},
      {"profile: production, scale 1\n", false},
      {"", false},  // a manifest that does not say
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ut::TempDir dir;
    ut::TableSet().write();
    write_manifest(dir.path(), c.head);
    uplim::TableOptions allowed = hashed();
    allowed.allow_preliminary = true;
    EXPECT_EQ(uplim::TableSet::load(dir.path(), allowed).manifest().preliminary(), c.preliminary);
    if (!c.preliminary) {
      EXPECT_NO_THROW((void)uplim::TableSet::load(dir.path(), hashed()));
      continue;
    }
    try {
      (void)uplim::TableSet::load(dir.path(), hashed());
      ADD_FAILURE() << "loaded";
    } catch (const uplim::PreliminaryTables& e) {
      EXPECT_EQ(e.file(), fs::path(dir.path()) / "MANIFEST.txt");
      EXPECT_NE(e.finding().find("are preliminary"), std::string::npos) << e.finding();
      EXPECT_NE(std::string(e.what()).find("allow_preliminary"), std::string::npos);
    }
  }
}

}  // namespace

// The shipped manifest, parsed and written again, is the same text; a
// manifest written to a folder reads back as it was, its checksum lines in
// the order of the jobs' files and one that no job lists after them.
TEST(CoreTableFiles, AManifestWrittenAgainIsTheSameText) {
  std::ifstream in(fs::path(UPLIM_DATA_DIR) / "MANIFEST.txt", std::ios::binary);
  const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto m = uplim::TableManifest::parse(shipped, "MANIFEST.txt");
  ASSERT_EQ(m.jobs.size(), 6u);
  EXPECT_EQ(m.seed, "20261221");
  EXPECT_EQ(m.text(), shipped);

  ut::TempDir dir;
  auto changed = m;
  changed.profile = "quick";
  changed.scale = 0.01;
  changed.sha256["extra.txt"] = std::string(64, 'a');
  changed.write(dir.path());
  const auto back = uplim::TableManifest::read(dir.path());
  EXPECT_TRUE(back.preliminary());
  EXPECT_EQ(back.scale, 0.01);
  EXPECT_EQ(back.sha256, changed.sha256);
  const std::string text = back.text();
  EXPECT_EQ(text, changed.text());
  EXPECT_NE(text.find("\nprofile: quick, scale 0.01\n"), std::string::npos);
  EXPECT_LT(text.find("SHA256 (CLtable.txt)"), text.find("SHA256 (CMaxf.txt)"));
  EXPECT_LT(text.find("SHA256 (CMaxf.txt)"), text.find("SHA256 (extra.txt)"));
}
