// What every fuzz target shares: a scratch working directory in memory, a
// stop handler that throws (so that a refusal does not end the fuzzer), a
// record of what reached standard output, and a mutator that edits numbers
// in place so that most inputs keep the column layout of the table files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "uplim/faithful/stop.hpp"

/// A target's initialisation: a scratch working directory of its own, then
/// the statements given (which write or copy the files the target reads).
#define UPLIM_FUZZ_INITIALIZE(...)                     \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    ::uplim::fuzz::enter_scratch_directory();          \
    __VA_ARGS__;                                       \
    return 0;                                          \
  }

namespace uplim::fuzz {

/// Thrown by the stop handler: the program would have ended here.
struct Stopped {
  int status;
  std::string diagnostic;
};

/// A finding: prints it and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool ok, const std::string& what) {
  if (!ok) finding(what);
}

/// Makes a fresh directory (in /dev/shm when there is one) the working
/// directory, sends standard output to a file in it and installs the
/// throwing stop handler. Call once, at initialisation (UPLIM_FUZZ_INITIALIZE).
void enter_scratch_directory();

// Copies every file of `folder` (the shipped tables) into the working
// directory, where the faithful layer reads its tables.
void copy_files_here(const char* folder);
/// Writes `size` bytes as file `name` in the working directory.
void write_file(const char* name, const std::uint8_t* data, std::size_t size);
void write_file(const char* name, std::string_view text);
std::string read_file(const char* name);
/// Bytes written to standard output so far (it goes to a file).
std::size_t standard_output_size();
/// As standard_output_size, at the start of a run: the file is emptied first
/// when it has grown large.
std::size_t standard_output_mark();

/// A stop must come with a message: a diagnostic for a failure (non-zero
/// status), or a line on standard output for the stop messages (status 0).
inline void require_message(const Stopped& s, std::size_t stdout_before, const char* where) {
  if (s.status != 0) {
    require(!s.diagnostic.empty(), std::string(where) + ": a failure stop without a diagnostic");
  } else {
    const std::size_t after = standard_output_size();
    require(after > stdout_before,
            std::string(where) + ": a stop with status 0 and no message on standard output (" +
                std::to_string(stdout_before) + " bytes before, " + std::to_string(after) +
                " after)");
  }
}

/// Replaces one number of the text by another of the same width (or, now
/// and then, a wider or narrower one), choosing among values that the
/// loaders' checks treat differently: zero, one, negative, huge, tiny, a
/// digit changed. Returns the new size; falls back to `fallback` (the
/// library's own mutator) when the text holds no number.
std::size_t mutate_numbers(std::uint8_t* data, std::size_t size, std::size_t max_size,
                           unsigned seed,
                           std::size_t (*fallback)(std::uint8_t*, std::size_t, std::size_t));

/// Draws the values of one fuzz input from its bytes, in order; past the end
/// every byte reads as 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  double raw_double() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Mostly values that matter or values between lo and hi, sometimes any
  // double.
  double real(double lo, double hi, std::initializer_list<double> notable) {
    const std::uint8_t b = byte();
    if (b < 0x40) return raw_double();
    if (b < 0x80) return notable.begin()[b % notable.size()];
    return lo + (hi - lo) * (byte() * 256 + byte()) / 65535.0;
  }
  std::size_t left() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace uplim::fuzz

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

/// Gives a target the number mutator (three in four mutations) on top of
/// libFuzzer's own.
#define UPLIM_FUZZ_NUMBER_MUTATOR                                                       \
  extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,  \
                                                 std::size_t max_size, unsigned seed) { \
    if (seed % 4 == 3) return LLVMFuzzerMutate(data, size, max_size);                   \
    return uplim::fuzz::mutate_numbers(data, size, max_size, seed, LLVMFuzzerMutate);   \
  }
