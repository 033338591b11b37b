// Helpers for the level-table tests: generate the two files in a quick run
// and read them back with a plain whitespace parser (independent of the
// record layer that wrote them).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "level_tables.hpp"
#include "runner.hpp"

namespace uplim::tablegen::testing {

/// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() /
            ("uplim-tablegen-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::unique_ptr<TableJob>> level_jobs(const GenConfig& config) {
  std::vector<std::unique_ptr<TableJob>> jobs;
  jobs.push_back(make_cltable_job(config));
  jobs.push_back(make_cltable_new_job(config));
  return jobs;
}

inline GenConfig quick_config(double scale = 1.0, unsigned threads = 2) {
  GenConfig c;
  c.profile = Profile::quick;
  c.scale = scale;
  c.threads = threads;
  return c;
}

/// Runs the level jobs into `out` with the work folder `work`.
inline RunSummary run_level_jobs(const std::filesystem::path& out,
                                 const std::filesystem::path& work, const GenConfig& config) {
  RunOptions options;
  options.out = out;
  options.work = work;
  options.config = config;
  options.progress = false;
  options.messages = false;
  return run_generator(options, level_jobs(config));
}

struct LevelFile {
  std::vector<double> levels;
  struct Section {
    double mu = 0;
    std::vector<std::vector<double>> x;  // x[m][k]
  };
  std::vector<Section> sections;
};

inline std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

/// Reads a level file: `head_lines` metadata lines, the levels (`nlevels`
/// values), then sections of the mean, mcount counts and the x values (as
/// many lines as they need).
inline LevelFile read_level_file(const std::filesystem::path& path, int head_lines, int nlevels,
                                 int mcount, int nsections) {
  std::ifstream in(path);
  std::string line;
  LevelFile f;
  for (int i = 0; i < head_lines; ++i) std::getline(in, line);
  while (static_cast<int>(f.levels.size()) < nlevels && std::getline(in, line)) {
    for (double d : numbers(line)) f.levels.push_back(d);
  }
  for (int i = 0; i < nsections && std::getline(in, line); ++i) {
    const auto head = numbers(line);
    LevelFile::Section s;
    s.mu = head.at(0);
    for (int m = 0; m < mcount; ++m) {
      const auto n = static_cast<std::size_t>(head.at(static_cast<std::size_t>(m) + 1));
      std::vector<double> xs;
      while (xs.size() < n && std::getline(in, line)) {
        for (double d : numbers(line)) xs.push_back(d);
      }
      s.x.push_back(xs);
    }
    f.sections.push_back(s);
  }
  return f;
}

/// The (file, SHA-256) pairs of the "SHA256 (file) = digest" lines of a manifest.
inline std::vector<std::pair<std::string, std::string>> manifest_checksums(
    const std::string& manifest) {
  std::vector<std::pair<std::string, std::string>> sums;
  std::istringstream in(manifest);
  std::string line;
  const std::string open = "SHA256 (", mid = ") = ";
  while (std::getline(in, line)) {
    if (line.rfind(open, 0) != 0) continue;
    const auto close = line.find(mid);
    if (close == std::string::npos) continue;
    sums.emplace_back(line.substr(open.size(), close - open.size()),
                      line.substr(close + mid.size()));
  }
  return sums;
}

inline LevelFile read_cltable(const std::filesystem::path& folder) {
  return read_level_file(folder / "CLtable.txt", 2, 22, 51, 41);
}
inline LevelFile read_cltable_new(const std::filesystem::path& folder) {
  return read_level_file(folder / "CLtableNew.txt", 0, 44, 6, 51);
}

}  // namespace uplim::tablegen::testing
