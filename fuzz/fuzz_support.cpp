/*
 * Gives a fuzz target a working directory of its own, helpers for the files in it, and an edit
 * that changes one number of a text. enter_scratch_directory comes first, since the helpers use
 * relative names and measure standard output as a file. A target takes standard_output_mark before
 * a run and compares standard_output_size with it afterwards. Failed set-up or writing aborts the
 * process, while a program stop becomes a Stopped exception.
 */
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace uplim::fuzz {

void copy_files_here(const char* folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::copy_file(entry.path(), entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

void enter_scratch_directory() {
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/uplim-fuzz-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
  // terminating null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr || ::chdir(name.data()) != 0) {
    std::perror("uplim fuzz: scratch directory");
    std::abort();
  }
  // Removed when the run ends normally (a finding keeps it for a look).
  static const std::string scratch(name.data());
  // atexit takes a plain function, which cannot capture, hence the static string. It is built
  // before the handler is registered, so it is destroyed only after the handler has run.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  // Messages go to a file, so that a target can tell whether one was written.
  if (std::freopen("stdout.txt", "w", stdout) == nullptr) std::abort();
  set_stop_handler([](int status, std::string_view why) {
    throw Stopped{status, std::string(why)};
  });
}

void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void write_file(const char* name, std::string_view text) {
  write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t standard_output_size() {
  // fstat sees only what has reached the file, not what stdio still buffers.
  std::fflush(stdout);
  struct stat info {};
  if (::fstat(::fileno(stdout), &info) != 0) return 0;
  return static_cast<std::size_t>(info.st_size);
}

std::size_t standard_output_mark() {
  // Keep the file small over millions of runs.
  if (standard_output_size() > (1u << 20)) {
    if (::ftruncate(::fileno(stdout), 0) != 0) std::abort();
    // Truncating does not move the write position; without the rewind the next output would land
    // at the old offset and the file would be large again.
    std::rewind(stdout);
  }
  return standard_output_size();
}

namespace {

bool is_number_char(std::uint8_t c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

}  // namespace

std::size_t mutate_numbers(std::uint8_t* data, std::size_t size, std::size_t max_size,
                           unsigned seed,
                           std::size_t (*fallback)(std::uint8_t*, std::size_t, std::size_t)) {
  std::minstd_rand rng(seed);
  // Numbers: maximal runs of digits, points and signs that hold a digit.
  std::vector<std::pair<std::size_t, std::size_t>> numbers;
  for (std::size_t i = 0; i < size;) {
    if (!is_number_char(data[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool digit = false;
    while (j < size && is_number_char(data[j])) digit |= data[j] >= '0' && data[j] <= '9', ++j;
    if (digit) numbers.emplace_back(i, j - i);
    i = j;
  }
  // This return also keeps the modulo below from dividing by zero.
  if (numbers.empty()) return fallback(data, size, max_size);
  const auto [at, width] = numbers[rng() % numbers.size()];
  std::string text(reinterpret_cast<const char*>(data + at), width);
  switch (rng() % 8) {
    case 0:  // change one digit
    {
      std::size_t k = rng() % width;
      if (text[k] >= '0' && text[k] <= '9') text[k] = static_cast<char>('0' + rng() % 10);
      break;
    }
    case 1:  // the same value, negative
      // The sign replaces the first character, so the width stays: "0.95" becomes "-.95". A single
      // digit is left alone.
      if (text[0] == '-')
        text[0] = ' ';
      else if (text[0] == ' ' || width > 1)
        text = "-" + text.substr(1);
      break;
    default: {
      static const char* const replacements[] = {
          "0",    "1",       "0.0",     "1.0",   "-1",       "2",    "0.5",
          "1.5",  "0.99999", "1.00001", "99999", "-0.00001", "1e30", "1E-30",
          "12.0", "54.5",    "0.8",     "0.995", "44",       "22",   "40",
          "7",    "100",     "2000",    "833",   "722",      "51",   "41"};
      // A shorter value is padded three times in four: "0.5" for a width of 5 becomes "  0.5".
      // Otherwise the rest of the line moves left.
      std::string r = replacements[rng() % (sizeof replacements / sizeof *replacements)];
      // Keep the width (right-aligned) unless the new text is wider.
      if (r.size() < width && rng() % 4 != 0) r = std::string(width - r.size(), ' ') + r;
      text = r;
      break;
    }
  }
  const std::size_t new_size = size - width + text.size();
  if (new_size > max_size) return size;
  // The tail moves first, as a wider text would overwrite its start; the ranges may overlap, hence
  // memmove.
  std::memmove(data + at + text.size(), data + at + width, size - at - width);
  std::memcpy(data + at, text.data(), text.size());
  return new_size;
}

}  // namespace uplim::fuzz
