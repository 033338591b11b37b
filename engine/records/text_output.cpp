// Outputs: standard output, a file rewritten in place, a newly created file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_size_signal.hpp"
#include "output_registry.hpp"
#include "statement_writer.hpp"
#include "system_error_text.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/stop.hpp"

namespace uplim::records {
namespace detail {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<RegisteredOutput*> outputs;
};

Registry& registry() {
  // Never destroyed: outputs may still unregister while statics are torn down.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void register_output(RegisteredOutput* output) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.outputs.push_back(output);
}

void unregister_output(RegisteredOutput* output) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.outputs.erase(std::remove(r.outputs.begin(), r.outputs.end(), output), r.outputs.end());
}

bool flush_all_outputs() noexcept {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  bool all = true;
  for (RegisteredOutput* output : r.outputs) all = output->flush_at_stop() && all;
  return all;
}

}  // namespace detail

namespace {

// Files created for tables are written in blocks of this size.
constexpr std::size_t kCreateBufferSize = 1 << 16;

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

struct TextOutput::State final : detail::RegisteredOutput {
  enum class Mode { standard_output, rewrite, create };

  State(Mode m, std::string n, int f, bool is_regular)
      : mode(m), name(std::move(n)), fd(f), regular(is_regular) {
    if (mode != Mode::standard_output) detail::register_output(this);
  }
  ~State() {
    if (mode != Mode::standard_output) detail::unregister_output(this);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Hands one finished statement to the destination; 0 or an errno.
  int emit() {
    switch (mode) {
      case Mode::standard_output:
        std::fwrite(statement.data(), 1, statement.size(), stdout);
        // Messages appear at once and in order with the diagnostics on
        // standard error.
        std::fflush(stdout);
        return 0;
      case Mode::rewrite:
        if (!cut) {
          // The old contents go only when the first line of this run is
          // written; from then on every write lands at the end of the file,
          // so after each statement the file holds exactly the lines so far.
          if (regular && ::ftruncate(fd, 0) != 0) return errno;
          cut = true;
        }
        return write_out(statement);
      case Mode::create:
        pending.append(statement);
        if (pending.size() >= kCreateBufferSize) return flush_pending();
        return 0;
    }
    return 0;
  }

  int flush_pending() {
    if (mode == Mode::standard_output) return std::fflush(stdout) == 0 ? 0 : errno;
    int error = write_out(pending);
    pending.clear();
    return error;
  }

  // Writes whole lines. A write that fails part way (disk full, file-size
  // limit) is rolled back: the file is cut to the end of the last complete
  // line, so that it never ends in a partial one. 0 or the errno.
  int write_out(std::string_view lines) {
    const int error = write_all(fd, lines);
    if (error == 0) {
      committed_bytes += lines.size();
      committed_lines += static_cast<std::int64_t>(std::count(lines.begin(), lines.end(), '\n'));
      return 0;
    }
    if (regular) {
      const auto at = static_cast<off_t>(committed_bytes);
      rolled_back = ::ftruncate(fd, at) == 0 && ::lseek(fd, at, SEEK_SET) == at;
    }
    return error;
  }

  // "cannot write 'name': reason (working directory ...)", and what the file
  // holds after the failure.
  std::string write_failure(int error) const {
    std::string text = detail::file_failure("cannot write", name, error);
    if (rolled_back) {
      text += "; the file holds the " + std::to_string(committed_lines) +
              " complete lines written before";
    } else if (regular) {
      text += "; the file may end in a partial line";
    }
    return text;
  }

  // Flushes and closes; 0 or the errno of the first failure.
  int finish() {
    int error = flush_pending();
    if (fd >= 0) {
      if (::close(fd) != 0 && error == 0) error = errno;
      fd = -1;
    }
    if (!closed && mode != Mode::standard_output) detail::unregister_output(this);
    closed = true;
    return error;
  }

  bool flush_at_stop() noexcept override {
    // Another thread in the middle of a statement keeps its lock; waiting
    // for it could deadlock two threads that stop at once.
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock.owns_lock() || closed || pending.empty()) return true;
    int error = flush_pending();
    if (error == 0) return true;
    std::string text = write_failure(error) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return false;
  }

  [[noreturn]] void fail(int error) const {
    stop_program(failure_exit_status, write_failure(error));
  }

  Mode mode;
  std::string name;
  int fd;
  bool regular;
  bool cut = false;
  bool closed = false;
  std::size_t committed_bytes = 0;  // length of the complete lines in the file
  std::int64_t committed_lines = 0;
  bool rolled_back = false;
  std::string pending;    // create: lines not yet written
  std::string statement;  // the statement being built, kept to reuse its storage
  // One statement at a time, so that threads (of the table tools) writing
  // progress to the same output do not mix their lines. Recursive because a
  // failed write stops the program, which flushes this output again.
  std::recursive_mutex mutex;
};

TextOutput& TextOutput::standard_output() {
  static TextOutput out = [] {
    TextOutput o;
    o.s_ = std::make_unique<State>(State::Mode::standard_output, "standard output", -1, false);
    return o;
  }();
  return out;
}

TextOutput TextOutput::rewrite_existing(const std::string& name) {
  files::ignore_file_size_signal();
  int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    stop_program(failure_exit_status, detail::file_failure("cannot open", name, errno) +
                                          "; the file must exist beforehand");
  }
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  TextOutput o;
  o.s_ = std::make_unique<State>(State::Mode::rewrite, name, fd, regular);
  return o;
}

TextOutput TextOutput::create(const std::string& name) {
  files::ignore_file_size_signal();
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    stop_program(failure_exit_status, detail::file_failure("cannot create", name, errno));
  }
  TextOutput o;
  o.s_ = std::make_unique<State>(State::Mode::create, name, fd, true);
  return o;
}

TextOutput::~TextOutput() {
  if (!s_ || s_->closed) return;
  int error = s_->finish();
  if (error == 0) return;
  std::string diagnostic = s_->write_failure(error);
  if (std::uncaught_exceptions() > 0) {
    std::string line = diagnostic + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  try {
    stop_program(failure_exit_status, diagnostic);
  } catch (...) {
    // A throwing stop handler cannot throw out of a destructor; the failure
    // is at least on standard error.
    std::string line = diagnostic + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

TextOutput::TextOutput(TextOutput&&) noexcept = default;
TextOutput& TextOutput::operator=(TextOutput&& other) noexcept {
  if (this != &other) {
    if (s_ && !s_->closed) s_->finish();
    s_ = std::move(other.s_);
  }
  return *this;
}

TextOutput::State& TextOutput::open_state() const {
  if (!s_ || s_->closed) throw std::logic_error("write to an output that is closed");
  return *s_;
}

void TextOutput::write(const Format& format, std::initializer_list<Value> values) {
  State& s = open_state();
  std::lock_guard lock(s.mutex);
  s.statement.clear();
  detail::append_formatted_statement(s.statement, format, values);
  if (int error = s.emit()) s.fail(error);
}

void TextOutput::write_list(std::initializer_list<Value> values) {
  State& s = open_state();
  std::lock_guard lock(s.mutex);
  s.statement.clear();
  detail::append_list_statement(s.statement, values);
  if (int error = s.emit()) s.fail(error);
}

void TextOutput::flush() {
  State& s = open_state();
  std::lock_guard lock(s.mutex);
  if (int error = s.flush_pending()) s.fail(error);
}

void TextOutput::close() {
  if (!s_ || s_->closed) return;
  if (s_->mode == State::Mode::standard_output) {
    std::fflush(stdout);
    return;
  }
  std::lock_guard lock(s_->mutex);
  if (int error = s_->finish()) s_->fail(error);
}

std::string format_record(const Format& format, std::initializer_list<Value> values) {
  std::string out;
  detail::append_formatted_statement(out, format, values);
  return out;
}

std::string list_record(std::initializer_list<Value> values) {
  std::string out;
  detail::append_list_statement(out, values);
  return out;
}

}  // namespace uplim::records
