// Result files: complete or absent, never written through a planted link,
// devices and FIFOs written as they are, an input never replaced.
#include "files/output_file.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "private_mounts.hpp"
#include "text_files.hpp"

namespace uplim::files {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using uplim::testing::read_file;
using uplim::testing::write_file;

// A fresh directory for each test, removed with its contents when the object goes out of scope,
// also when a failed ASSERT returns early.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "uplim-files-test.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable string.
    dir = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(dir); }
  // Tests compare the whole set of names, so a forgotten temporary file shows up whatever it is
  // called. Links are listed under their own names.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
};

// Returns the message of an OutputError, or an empty string when nothing was thrown. Other
// exceptions pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const OutputError& e) {
    return e.what();
  }
  return "";
}

TEST(WriteFile, ReplacesTheFileWholeKeepingItsPermissionsAndNothingElse) {
  Scratch s;
  const fs::path out = s.dir / "out.json";
  // The unqualified write_file is the test helper that prepares files; files::write_file is the
  // function under test.
  write_file(out, "old contents\n");
  ::chmod(out.c_str(), 0640);
  // A link where the earlier fixed temporary name was: its target is no
  // business of the write.
  write_file(s.dir / "victim.txt", "keep me\n");
  fs::create_symlink(s.dir / "victim.txt", s.dir / "out.json.part");

  files::write_file(out, "new\n");
  EXPECT_EQ(read_file(out), "new\n");
  // The expected bits are 0640. A replacement with the mode of a new file, such as 0644 under
  // umask 022, would fail here.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_file(s.dir / "victim.txt"), "keep me\n");
  EXPECT_EQ(s.names(), (std::set<std::string>{"out.json", "out.json.part", "victim.txt"}));
  // A new name is created; a link is followed to the file it names.
  fs::create_symlink("real.txt", s.dir / "link.txt");
  // The link dangles until this call, and its relative target is looked up from the link's own
  // folder.
  files::write_file(s.dir / "link.txt", "through the link\n");
  // Renaming a new file over the link would give the right text but lose the link.
  EXPECT_TRUE(fs::is_symlink(s.dir / "link.txt"));
  EXPECT_EQ(read_file(s.dir / "real.txt"), "through the link\n");
}

TEST(WriteFile, FailuresNameTheFileAndLeaveNothingBehind) {
  Scratch s;
  EXPECT_THAT(error_of([&] { files::write_file(s.dir / "no" / "such.txt", "x"); }),
              HasSubstr("cannot write the output file " + (s.dir / "no" / "such.txt").string() +
                        ": No such file or directory"));
  EXPECT_THAT(error_of([&] { files::write_file(s.dir, "x"); }), HasSubstr("it is a folder"));
  // A file-size limit fails the write (EFBIG) instead of killing the process.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Only the soft limit drops, to 4 bytes for a text of 9. The hard limit stays, so the old value
  // can be restored without privileges.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The message is kept and checked after the limit is restored, so that the test's own output is
  // not cut by it. SIGXFSZ ends a process by default, so a message can come back only if that
  // signal does not take its default action.
  const std::string message = error_of([&] { files::write_file(s.dir / "big.txt", "123456789"); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_THAT(message, HasSubstr("big.txt: File too large"));
  // Neither a partial big.txt nor a temporary file may remain.
  EXPECT_TRUE(s.names().empty());
}

TEST(CheckWritable, ChangesNothingAndRefusesWhatCannotBeWritten) {
  Scratch s;
  write_file(s.dir / "a", "result of yesterday\n");
  write_file(s.dir / "a.part", "an input\n");
  files::check_writable(s.dir / "a");
  // The name passes although the file does not exist, and the set of names below shows that the
  // check did not create it.
  files::check_writable(s.dir / "new.txt");
  EXPECT_EQ(read_file(s.dir / "a"), "result of yesterday\n");
  EXPECT_EQ(read_file(s.dir / "a.part"), "an input\n");
  EXPECT_EQ(s.names(), (std::set<std::string>{"a", "a.part"}));
  EXPECT_THAT(error_of([&] { files::check_writable(s.dir / "no" / "x"); }),
              HasSubstr("No such file or directory"));
  EXPECT_THAT(error_of([&] { files::check_writable(s.dir); }), HasSubstr("it is a folder"));
}

TEST(RefuseOutputThatIsAnInput, SameFileByAnyNameOrStandardInput) {
  Scratch s;
  const fs::path events = s.dir / "events.txt";
  write_file(events, "0.5\n");
  fs::create_hard_link(events, s.dir / "hard.txt");
  fs::create_symlink(events, s.dir / "soft.txt");
  const std::vector<NamedInput> inputs = {{"", "unused"}, {events.string(), "the events"}};
  // A hard link shares no path with the events file, so comparing names, even resolved ones, would
  // miss it; the files' identity has to be compared.
  for (const char* name : {"events.txt", "hard.txt", "soft.txt"}) {
    const std::string message =
        error_of([&] { refuse_output_that_is_an_input(s.dir / name, inputs, "-o"); });
    EXPECT_THAT(message, HasSubstr("is the same file as the events (" + events.string())) << name;
  }
  // Another file, a name still to be made and standard input elsewhere pass.
  write_file(s.dir / "other.txt", "");
  EXPECT_EQ(error_of([&] { refuse_output_that_is_an_input(s.dir / "other.txt", inputs, "-o"); }),
            "");
  // A file that does not exist yet cannot be one of the inputs.
  EXPECT_EQ(error_of([&] { refuse_output_that_is_an_input(s.dir / "new.txt", inputs, "-o"); }), "");
  // Standard input read from the output file.
  const int saved = ::dup(0);
  const int fd = ::open(events.c_str(), O_RDONLY);
  // A failed open returns here, before descriptor 0 is replaced.
  ASSERT_GE(fd, 0);
  ::dup2(fd, 0);
  ::close(fd);
  // The input "-" stands for standard input, which is now the events file. The output is its hard
  // link, so the match must come from the open descriptor. The message is checked once the real
  // standard input is back.
  const std::string message = error_of([&] {
    refuse_output_that_is_an_input(s.dir / "hard.txt", {{"-", "the events"}}, "-o");
  });
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_THAT(message, HasSubstr("(standard input;"));
}

// Device nodes made in a private mount namespace stand for /dev/null and
// /dev/full: the machine's own are never touched.
TEST(WriteFile, DevicesFifosAndLinksToThemAreWrittenAsTheyAre) {
  const uplim::testing::PrivateScratch scratch;
  // Where the private mounts cannot be set up, the test is skipped with the reason instead of
  // failing.
  if (!scratch.why_not().empty()) GTEST_SKIP() << scratch.why_not();
  const fs::path dir = scratch.dir();
  ASSERT_TRUE(scratch.make_device("null", 1, 3));
  ASSERT_TRUE(scratch.make_device("full", 1, 7));

  files::check_writable(dir / "null");
  files::write_file(dir / "null", "discarded\n");
  // Replacing by rename would have turned the node into a regular file.
  EXPECT_TRUE(uplim::testing::is_character_device(dir / "null"));
  // This device can be opened for writing, so the check passes; the error comes only when bytes
  // are written.
  files::check_writable(dir / "full");
  EXPECT_THAT(error_of([&] { files::write_file(dir / "full", "x\n"); }),
              HasSubstr("full: No space left on device"));
  EXPECT_TRUE(uplim::testing::is_character_device(dir / "full"));

  // A FIFO is written to its reader; a link like /dev/stdout leads to a pipe.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO blocks until its other end is opened too, so the reader needs its own thread.
  // It gets end of file when the writer closes.
  std::thread reader([&] { got = read_file(dir / "fifo"); });
  files::write_file(dir / "fifo", "to the reader\n");
  // The join must come before got is read, since the thread writes to it.
  reader.join();
  EXPECT_EQ(got, "to the reader\n");
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The link leads to an open descriptor, not to a file with a folder in which a temporary file
  // could be made and renamed.
  fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_fds[1]), dir / "stdout");
  files::write_file(dir / "stdout", "piped\n");
  ::close(pipe_fds[1]);
  // The zeroed buffer is longer than the 6 bytes of "piped\n", so the text is terminated when it
  // is turned into a string.
  char buffer[16] = {};
  EXPECT_EQ(::read(pipe_fds[0], buffer, sizeof buffer), 6);
  ::close(pipe_fds[0]);
  EXPECT_EQ(std::string(buffer), "piped\n");
  EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"fifo", "full", "null", "stdout"}));
}

}  // namespace
}  // namespace uplim::files
