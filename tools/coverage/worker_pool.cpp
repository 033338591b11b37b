#include "worker_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "uplim/records.hpp"
#include "uplim/stop.hpp"

extern char** environ;

namespace uplim::coverage {
namespace {

constexpr int kResultFd = 3;
constexpr std::size_t kKeptMessages = 5;
// Tasks handed to a worker ahead of time, so that it never waits for the next.
constexpr int kTasksInFlight = 2;

[[noreturn]] void fail(const std::string& why) { stop_program(1, "uplim-coverage: " + why); }

// A close-on-exec copy of fd numbered 10 or above, so that it never collides
// with the descriptors a worker is given (0, 1, 3).
int high_fd(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (copy < 0) fail(std::string("fcntl: ") + std::strerror(errno));
  close(fd);
  return copy;
}

void make_pipe(int& read_end, int& write_end) {
  int p[2];
  if (pipe(p) != 0) fail(std::string("pipe: ") + std::strerror(errno));
  read_end = high_fd(p[0]);
  write_end = high_fd(p[1]);
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fail(std::string("write to a worker: ") + std::strerror(errno));
    done += static_cast<std::size_t>(w);
  }
}

std::string self_path() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) fail("cannot find the program's own path in /proc/self/exe");
  return std::string(buffer, static_cast<std::size_t>(n));
}

struct Worker {
  pid_t pid = -1;
  int to_worker = -1;    // its standard input
  int results = -1;      // its descriptor 3
  int messages = -1;     // its standard output
  std::string result_buffer, message_buffer;
  int in_flight = 0;
};

std::string format_seconds(double s) {
  char buffer[32];
  if (s < 120) {
    std::snprintf(buffer, sizeof buffer, "%.0f s", s);
  } else if (s < 7200) {
    std::snprintf(buffer, sizeof buffer, "%.1f min", s / 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f h", s / 3600);
  }
  return buffer;
}

class Progress {
 public:
  Progress(bool on, double total) : on_(on), total_(total), tty_(isatty(2) != 0) {}
  void update(double done, std::size_t tasks_done, std::size_t tasks, bool last) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - shown_).count();
    if (!last && since < (tty_ ? 0.5 : 15.0)) return;
    shown_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fraction = total_ > 0 ? done / total_ : 1;
    const std::string left =
        fraction > 0 ? format_seconds(elapsed * (1 - fraction) / fraction) : std::string("?");
    static const records::Format line("(A,I8,' of',I8,' tasks,',F6.1,'%, ',A,' elapsed, ',A,' left')");
    std::string text = records::format_record(
        line, {"uplim-coverage:", static_cast<std::int64_t>(tasks_done),
               static_cast<std::int64_t>(tasks), 100 * fraction, format_seconds(elapsed), left});
    if (tty_) {
      text.pop_back();
      text = "\r" + text + (last ? "\n" : "");
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

 private:
  bool on_;
  double total_;
  bool tty_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_{};
};

}  // namespace

PoolOutcome run_worker_pool(const std::vector<std::string>& worker_argv,
                            const std::vector<double>& costs, unsigned workers, bool progress) {
  PoolOutcome outcome;
  const std::size_t ntasks = costs.size();
  outcome.results.resize(ntasks);
  if (ntasks == 0) return outcome;
  if (workers < 1) workers = 1;
  if (workers > ntasks) workers = static_cast<unsigned>(ntasks);
  signal(SIGPIPE, SIG_IGN);  // a worker that dies shows up as a failed write, not a signal

  const std::string exe = self_path();
  std::vector<std::string> args = worker_argv;
  if (args.empty()) args.push_back(exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<Worker> pool(workers);
  for (Worker& w : pool) {
    int in_r, in_w, res_r, res_w, msg_r, msg_w;
    make_pipe(in_r, in_w);
    make_pipe(res_r, res_w);
    make_pipe(msg_r, msg_w);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_r, 0);
    posix_spawn_file_actions_adddup2(&actions, msg_w, 1);
    posix_spawn_file_actions_adddup2(&actions, res_w, kResultFd);
    const int rc = posix_spawn(&w.pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("cannot start a worker (" + exe + "): " + std::strerror(rc));
    close(in_r);
    close(res_w);
    close(msg_w);
    w.to_worker = in_w;
    w.results = res_r;
    w.messages = msg_r;
  }

  double total_cost = 0;
  for (double c : costs) total_cost += c;
  Progress shown(progress, total_cost);
  std::size_t next = 0, finished = 0;
  double done_cost = 0;
  std::vector<bool> have(ntasks, false);

  auto kill_all = [&] {
    for (Worker& w : pool) {
      if (w.pid > 0) kill(w.pid, SIGTERM);
    }
  };
  auto hand_out = [&](Worker& w) {
    while (w.in_flight < kTasksInFlight && next < ntasks) {
      write_all(w.to_worker, std::to_string(next++) + "\n");
      ++w.in_flight;
    }
    if (next == ntasks && w.to_worker >= 0) {
      close(w.to_worker);  // end of input: the worker exits after its last task
      w.to_worker = -1;
    }
  };
  auto take_message_lines = [&](Worker& w, bool at_end) {
    std::size_t pos;
    while ((pos = w.message_buffer.find('\n')) != std::string::npos || (at_end && !w.message_buffer.empty())) {
      const std::string line = w.message_buffer.substr(0, pos);
      w.message_buffer.erase(0, pos == std::string::npos ? std::string::npos : pos + 1);
      ++outcome.message_lines;
      if (outcome.first_messages.size() < kKeptMessages) outcome.first_messages.push_back(line);
    }
  };
  auto take_results = [&](Worker& w) {
    std::size_t pos;
    while ((pos = w.result_buffer.find('\n')) != std::string::npos) {
      const std::string line = w.result_buffer.substr(0, pos);
      w.result_buffer.erase(0, pos + 1);
      if (line.rfind("E ", 0) == 0) {
        kill_all();
        fail("a worker failed: " + line.substr(2));
      }
      const std::size_t space = line.find(' ');
      const std::size_t id = std::strtoull(line.substr(0, space).c_str(), nullptr, 10);
      if (space == std::string::npos || id >= ntasks || have[id]) {
        kill_all();
        fail("a worker sent a malformed result line: '" + line + "'");
      }
      have[id] = true;
      outcome.results[id] = line.substr(space + 1);
      --w.in_flight;
      ++finished;
      done_cost += costs[id];
      shown.update(done_cost, finished, ntasks, finished == ntasks);
      hand_out(w);
    }
  };

  for (Worker& w : pool) hand_out(w);
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    for (Worker& w : pool) {
      if (w.results >= 0) fds.push_back({w.results, POLLIN, 0});
      if (w.messages >= 0) fds.push_back({w.messages, POLLIN, 0});
    }
    if (fds.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      kill_all();
      fail(std::string("poll: ") + std::strerror(errno));
    }
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (Worker& w : pool) {
        const bool is_result = p.fd == w.results;
        if (!is_result && p.fd != w.messages) continue;
        char buffer[65536];
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) break;
        if (n <= 0) {
          close(p.fd);
          if (is_result) {
            w.results = -1;
          } else {
            take_message_lines(w, true);
            w.messages = -1;
          }
          break;
        }
        if (is_result) {
          w.result_buffer.append(buffer, static_cast<std::size_t>(n));
          take_results(w);
        } else {
          w.message_buffer.append(buffer, static_cast<std::size_t>(n));
          take_message_lines(w, false);
        }
        break;
      }
    }
  }

  std::string failures;
  for (Worker& w : pool) {
    if (w.to_worker >= 0) close(w.to_worker);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failures += " worker " + std::to_string(w.pid) +
                  (WIFEXITED(status) ? " exit status " + std::to_string(WEXITSTATUS(status))
                                     : " ended by signal " + std::to_string(WTERMSIG(status)));
    }
  }
  if (finished != ntasks || !failures.empty()) {
    fail(std::to_string(ntasks - finished) + " of " + std::to_string(ntasks) +
         " tasks unfinished;" + (failures.empty() ? std::string(" workers ended early") : failures));
  }
  return outcome;
}

void serve_tasks(const std::function<std::string(std::size_t)>& compute) {
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    const std::size_t id = std::strtoull(line, nullptr, 10);
    std::string answer;
    try {
      answer = std::to_string(id) + " " + compute(id) + "\n";
    } catch (const std::exception& e) {
      answer = "E task " + std::to_string(id) + ": " + e.what() + "\n";
    }
    records::TextOutput::standard_output().flush();
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t w = write(kResultFd, answer.data() + done, answer.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) stop_program(1, "uplim-coverage worker: the parent process is gone");
      done += static_cast<std::size_t>(w);
    }
  }
}

}  // namespace uplim::coverage
