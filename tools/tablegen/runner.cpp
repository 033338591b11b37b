/*
 * Runs table jobs in dependency order: it computes units into a work folder, assembles their
 * payloads into files in the output folder, and describes those files in a manifest. Whether a job
 * is done is not held in memory but read from disk, by looking up the job's fingerprint, its
 * ASSEMBLED.txt record and the SHA-256 of its output files. The fingerprint takes in the digests
 * of the files a job reads, so a changed table makes the jobs that read it out of date as well. A
 * shard computes only its block of units and writes a shard record, while assembly happens in a
 * run without a shard. Every decision depends on the files as they are at that moment, so records
 * are written after the files they vouch for.
 */
#include "runner.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "files/output_file.hpp"
#include "progress.hpp"
#include "shard_file.hpp"
#include "tablegen/version.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"
#include "work_store.hpp"

namespace uplim::tablegen {

namespace fs = std::filesystem;

namespace {

const char* profile_name(Profile p) {
  return p == Profile::quick ? "quick" : "production";
}

// The buffer holds 63 characters and snprintf cuts off longer text, so the formats passed in must
// stay short, as "%.17g" does.
std::string format_double(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// This line is written to the manifest and later compared as text to tell whose tables a folder
// holds. Seventeen significant digits give different scales different text; changing the wording
// or format would make existing manifests look like another run's.
std::string profile_line(const GenConfig& config) {
  return std::string("profile: ") + profile_name(config.profile) + ", scale " +
         format_double("%.17g", config.scale);
}

// The line of `text` that begins with `start`; empty when there is none.
std::string line_starting(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind(start, 0) == 0) return line;
  }
  return {};
}

constexpr const char* kStagingPrefix = ".assemble-";

// The process that made the staging folder `name` (".assemble-<job>-<pid>")
// has ended, or is this one.
bool staging_is_stale(const std::string& name) {
  // The last dash is the one before the process id, since a job name may hold dashes itself:
  // ".assemble-a-b-123" gives 123.
  const auto dash = name.rfind('-');
  if (dash == std::string::npos || dash + 1 >= name.size()) return false;
  long pid = 0;
  for (std::size_t i = dash + 1; i < name.size(); ++i) {
    // The bound is tested before the multiplication below, so a long run of digits ends the loop
    // instead of overflowing.
    if (name[i] < '0' || name[i] > '9' || pid > 1L << 40) return false;
    pid = pid * 10 + (name[i] - '0');
  }
  if (pid <= 0) return false;
  // Stale folders are removed before this process assembles anything, so one that carries its id
  // was left by an earlier process with the same number.
  if (pid == ::getpid()) return true;
  // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it does not;
  // another error, such as EPERM for another user's process, means it may be running, so the
  // folder is kept.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The flush after each message makes it appear at once, which matters when the next unit takes
// long.
void say(const RunOptions& options, const std::string& text) {
  if (!options.messages) return;
  static const records::Format line("(A)");
  records::TextOutput::standard_output().write(line, {text});
  records::TextOutput::standard_output().flush();
}

// What the work folder keeps about an assembled job, for the manifest and to
// recognise files in the output folder as this configuration's.
struct AssembledRecord {
  std::vector<std::pair<std::string, std::string>> files;  // name, SHA-256
  JobReport report;
  std::size_t units = 0;
  double unit_seconds = 0;  // sum of the units' wall times
  double core_seconds = 0;  // sum of wall time x threads
  unsigned threads = 0;     // most threads a unit ran on
};

// Writes one tab-separated entry per line for decode_record to read back. Nothing is escaped, so
// file names, the error text and notes must hold no tab or newline. A new field needs a branch in
// decode_record too, because unknown keys make it reject the whole record.
std::string encode(const AssembledRecord& r) {
  std::ostringstream s;
  for (const auto& [name, sha] : r.files) s << "file\t" << name << '\t' << sha << '\n';
  s << "experiments\t" << r.report.experiments_per_point << '\n';
  s << "error\t" << r.report.statistical_error << '\n';
  for (const auto& [key, value] : r.report.notes) s << "note\t" << key << '\t' << value << '\n';
  s << "units\t" << r.units << '\n';
  s << "unit_seconds\t" << format_double("%.3f", r.unit_seconds) << '\n';
  s << "core_seconds\t" << format_double("%.3f", r.core_seconds) << '\n';
  s << "threads\t" << r.threads << '\n';
  return s.str();
}

// Keeps empty fields and returns at least one part, so p[0] exists even for an empty line. An
// empty statistical error, "error" followed by a tab, still gives the two parts that decode_record
// expects.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

// All or nothing: an unknown key, a wrong number of fields or an unreadable number rejects the
// whole record, and the job then counts as not assembled.
std::optional<AssembledRecord> decode_record(const std::string& text) {
  AssembledRecord r;
  std::istringstream in(text);
  std::string line;
  try {
    while (std::getline(in, line)) {
      const auto p = split_tabs(line);
      if (p[0] == "file" && p.size() == 3)
        r.files.emplace_back(p[1], p[2]);
      else if (p[0] == "experiments" && p.size() == 2)
        r.report.experiments_per_point = std::stoull(p[1]);
      else if (p[0] == "error" && p.size() == 2)
        r.report.statistical_error = p[1];
      else if (p[0] == "note" && p.size() == 3)
        r.report.notes[p[1]] = p[2];
      else if (p[0] == "units" && p.size() == 2)
        r.units = std::stoul(p[1]);
      else if (p[0] == "unit_seconds" && p.size() == 2)
        r.unit_seconds = std::stod(p[1]);
      else if (p[0] == "core_seconds" && p.size() == 2)
        r.core_seconds = std::stod(p[1]);
      else if (p[0] == "threads" && p.size() == 2)
        r.threads = static_cast<unsigned>(std::stoul(p[1]));
      else
        return std::nullopt;
    }
  } catch (const std::exception&) {
    // std::stoull and its relatives throw on text that is no number or is out of range; here that
    // means a damaged record, not a failed run.
    return std::nullopt;
  }
  // A record without files would pass the digest loop in current_record with nothing checked, so
  // it is not accepted.
  if (r.files.empty()) return std::nullopt;
  return r;
}

// One object serves one call of run(): the start time and the shard's job records belong to that
// run. It keeps a reference to the options and plain pointers to the jobs, so the caller's objects
// must outlive it.
class Runner {
 public:
  Runner(const RunOptions& options, const std::vector<std::unique_ptr<TableJob>>& jobs)
      : options_(options), order_(dependency_order(jobs)) {
    for (const TableJob* job : order_) by_name_[job->name()] = job;
    // An unknown name is an error here, before anything is written, because selected() would
    // otherwise just match no job.
    for (const auto& name : options_.only) {
      if (!by_name_.count(name)) throw std::invalid_argument("unknown job '" + name + "'");
    }
    if (options_.out.empty()) throw std::invalid_argument("no output folder given (--out)");
    // The paths are made absolute now because compute() later changes the working directory to the
    // output folder, after which a relative path would point elsewhere.
    out_ = fs::absolute(options_.out).lexically_normal();
    work_ = fs::absolute(options_.work).lexically_normal();
    if (!options_.adopt.empty()) adopt_ = fs::absolute(options_.adopt).lexically_normal();
  }

  RunSummary run() {
    // write_manifest measures its wall time from here, and adopt() may call it before the first
    // job is processed.
    started_ = std::chrono::steady_clock::now();
    if (!options_.shard) {
      // The refusal comes before the cleaning and before the folders are created, so a refused run
      // leaves the disk as it found it.
      refuse_tables_of_another_run();
      remove_stale_staging();
    }
    fs::create_directories(out_);
    fs::create_directories(work_);
    // Built only to read back the thread count that Parallel settles on for the configured value;
    // compute() uses that number for its own Parallel and stores it with each unit.
    const Parallel probe(options_.config.threads);
    threads_ = probe.threads();
    progress_ = std::make_shared<ProgressLine>(options_.progress);

    if (!adopt_.empty()) {
      // With --only, the jobs named are the ones to compute: the others
      // (their dependencies) are adopted.
      for (const TableJob* job : order_) {
        // Going through order_ matters: a job's fingerprint needs its dependencies in place, so
        // they have to be adopted before it.
        if (options_.only.empty() || !selected(*job)) adopt(*job);
      }
    }
    RunSummary summary;
    bool incomplete = false;
    // Holds only jobs assembled in this run, not those found up to date. When a dependency was
    // already up to date, the shards could have computed the dependent job, so its missing units
    // do count against a merge.
    std::set<std::string> assembled_now;
    for (const TableJob* job : order_) {
      JobOutcome outcome;
      outcome.job = job->name();
      if (!selected(*job)) {
        summary.jobs.push_back(outcome);
        continue;
      }
      process(*job, outcome);
      using S = JobOutcome::State;
      if (outcome.state == S::assembled) assembled_now.insert(job->name());
      if (!options_.shard &&
          (outcome.state == S::units_missing || outcome.state == S::waiting_for_dependencies)) {
        // A run of everything must finish everything. A merge may leave the
        // jobs whose dependencies it has only just assembled: their shards
        // could not run before (the next phase computes them).
        bool next_phase = false;
        // Only direct dependencies are looked at. If a merge has just assembled A, and B reads A
        // and lacks units, the status can still be 0; if A was up to date beforehand, B makes it
        // 3. In run mode B makes it 3 either way.
        for (const auto& d : job->depends_on())
          next_phase = next_phase || assembled_now.count(d) > 0;
        if (options_.mode == RunOptions::Mode::run || !next_phase) incomplete = true;
      }
      summary.jobs.push_back(outcome);
    }
    // Written even when no job was assembled, so that the "last run" line and the sections match
    // the folder at the end.
    if (!options_.shard) write_manifest();
    // The list stays empty when each job was waiting, up to date or not selected, and then no
    // record is written.
    if (options_.shard && !shard_jobs_.empty()) summary.shard_record = write_shard_record();
    // A shard returns 0 although units of other shards are missing, because incomplete is set only
    // in runs without a shard.
    summary.exit_status = incomplete ? 3 : 0;
    return summary;
  }

 private:
  // Tables of another profile or scale, or table files that no manifest
  // describes, are someone's results: a run writes over them only when told
  // to (--force). Files this configuration assembled itself (a run killed
  // before its first manifest) are its own.
  void refuse_tables_of_another_run() {
    if (options_.force) return;
    std::error_code ec;
    const fs::path manifest = out_ / kManifestName;
    const std::string mine = profile_line(options_.config);
    // symlink_status does not follow links, so a dangling link named like the manifest counts as
    // present. It is no regular file, so no profile is read from it and the run refuses.
    if (fs::exists(fs::symlink_status(manifest, ec))) {
      const std::string theirs =
          fs::is_regular_file(manifest, ec) ? line_starting(read_file(manifest), "profile: ") : "";
      // Only profile and scale are compared. A folder made with another seed or generator version
      // is accepted here, and its jobs are then out of date through their fingerprints.
      if (theirs == mine) return;
      throw std::runtime_error(
          out_.string() + " holds tables of another run (its " + kManifestName + " says '" +
          (theirs.empty() ? std::string("no profile") : theirs) + "', this run is '" + mine +
          "'): refusing to replace them; choose another --out, or give --force to replace them");
    }
    for (const TableJob* job : order_) {
      std::optional<AssembledRecord> record;
      bool looked = false;
      for (const auto& name : job->outputs()) {
        if (!fs::exists(fs::symlink_status(out_ / name, ec))) continue;
        // current_record hashes files, so it is called at most once per job, and only when one of
        // the job's outputs exists.
        if (!looked) record = current_record(*job);
        looked = true;
        if (record) continue;
        throw std::runtime_error(out_.string() + " holds " + name + " without a " + kManifestName +
                                 " that describes it: refusing to replace it; choose another "
                                 "--out, or give --force to replace it");
      }
    }
  }

  // An assembly killed halfway leaves its staging folder behind.
  void remove_stale_staging() const {
    std::error_code ec;
    // With the error code overload, an output folder that does not exist yet gives an empty loop
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(out_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kStagingPrefix, 0) != 0 || !staging_is_stale(name)) continue;
      // A folder that cannot be removed is left for a later run; it is no reason to stop this one.
      std::error_code remove_ec;
      fs::remove_all(entry.path(), remove_ec);
    }
  }

  bool selected(const TableJob& job) const {
    return options_.only.empty() ||
           std::find(options_.only.begin(), options_.only.end(), job.name()) != options_.only.end();
  }

  // The digests of the files `job` reads, if every dependency is assembled
  // for this configuration.
  std::optional<std::vector<std::pair<std::string, std::string>>> inputs(const TableJob& job) {
    // Recursive by way of current_record and fingerprint, down to jobs without dependencies; it
    // ends because dependency_order has refused cycles. An empty list means there is nothing to
    // read and the job is ready, while nullopt means a dependency is not in place. Nothing is
    // cached, since assembly changes the answer during a run.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& dep : job.depends_on()) {
      const TableJob* d = by_name_.at(dep);
      const auto record = current_record(*d);
      if (!record) return std::nullopt;
      for (const auto& f : record->files) files.push_back(f);
    }
    return files;
  }

  // Has no value while a dependency is not assembled, because the digests of its files are part of
  // the fingerprint.
  std::optional<std::string> fingerprint(const TableJob& job) {
    const auto in = inputs(job);
    if (!in) return std::nullopt;
    return job_fingerprint(job, options_.config, *in);
  }

  WorkStore store_for(const TableJob& job, const std::string& fp) const {
    return WorkStore(work_, job.name(), fp);
  }

  // The assembled record of `job` if its files in the output folder are the
  // ones assembled under this configuration.
  std::optional<AssembledRecord> current_record(const TableJob& job) {
    const auto fp = fingerprint(job);
    if (!fp) return std::nullopt;
    // The folder belongs to one fingerprint, so a record found here was made for this generator,
    // configuration and set of inputs.
    const auto path = store_for(job, *fp).folder() / "ASSEMBLED.txt";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto record = decode_record(read_file(path));
    if (!record) return std::nullopt;
    // The files are hashed again on each call. A table that was edited, deleted or replaced by
    // another run therefore makes the job not current, whatever the record says.
    for (const auto& [name, sha] : record->files) {
      const auto file = out_ / name;
      if (!fs::is_regular_file(file, ec) || sha256_file(file) != sha) return std::nullopt;
    }
    return record;
  }

  // A readable account of what went into the fingerprint. The scale is given in decimal here,
  // while job_fingerprint hashes its hexadecimal form.
  std::string describe(const TableJob& job, const std::string& fp,
                       const std::vector<std::pair<std::string, std::string>>& in) const {
    std::ostringstream s;
    s << "job " << job.name() << "\nfingerprint " << fp << "\ngenerator " << kGeneratorVersion
      << "\nseed " << options_.config.seed << "\nprofile " << profile_name(options_.config.profile)
      << "\nscale " << format_double("%.17g", options_.config.scale) << "\nunits "
      << job.unit_count() << '\n';
    for (const auto& [name, sha] : in) s << "input " << name << ' ' << sha << '\n';
    return s.str();
  }

  // The order of the steps decides the state: first the inputs, then whether the outputs are
  // current, then the units. The work folder is prepared only for a job that passes the first two.
  void process(const TableJob& job, JobOutcome& outcome) {
    using S = JobOutcome::State;
    const auto in = inputs(job);
    if (!in) {
      outcome.state = S::waiting_for_dependencies;
      // All units are reported missing without a look at the work folder, since without the inputs
      // there is no fingerprint to find it by.
      outcome.missing = job.unit_count();
      std::string deps;
      for (const auto& d : job.depends_on()) deps += (deps.empty() ? "" : ", ") + d;
      say(options_, job.name() + ": waits for " + deps + " to be assembled in " + out_.string());
      return;
    }
    if (current_record(job)) {
      outcome.state = S::up_to_date;
      say(options_, job.name() + ": up to date in " + out_.string());
      return;
    }
    // Gives the same value as fingerprint(), but from the inputs already gathered, which saves
    // hashing the dependencies' files once more.
    const std::string fp = job_fingerprint(job, options_.config, *in);
    const WorkStore store = store_for(job, fp);
    store.prepare(describe(job, fp, *in));

    // A merge skips this block and works only with the units already in the store.
    if (options_.mode == RunOptions::Mode::run) {
      std::vector<std::size_t> units;
      if (options_.shard) {
        units = shard_units(job, *options_.shard);
      } else {
        for (std::size_t u = 0; u < job.unit_count(); ++u) units.push_back(u);
      }
      std::vector<std::size_t> todo;
      for (std::size_t u : units) {
        // This is how an interrupted run resumes: with 5 of 8 units stored, 5 count as reused and
        // 3 go to compute().
        if (store.load(u)) {
          ++outcome.reused;
        } else {
          todo.push_back(u);
        }
      }
      compute(job, store, todo);
      outcome.computed = todo.size();
      // Has to follow compute(), because it loads each unit of the shard back from the store.
      if (options_.shard) record_shard(job, fp, *in, store, units);
    }

    std::size_t missing = 0;
    // Counts over the whole job and not just this shard's block, so units that other shards put
    // into the same work folder are seen as finished.
    for (std::size_t u = 0; u < job.unit_count(); ++u) {
      if (!store.load(u)) ++missing;
    }
    outcome.missing = missing;
    // A shard stops here even when nothing is missing, so the state can be units_missing with a
    // count of 0; assembling is left to a run without a shard.
    if (missing > 0 || options_.shard) {
      outcome.state = S::units_missing;
      say(options_,
          job.name() + ": " + std::to_string(job.unit_count() - missing) + " of " +
              std::to_string(job.unit_count()) + " units finished in " + store.folder().string() +
              (missing > 0 ? "; merge when the other shards are done" : "; ready to merge"));
      return;
    }
    assemble(job, store);
    outcome.state = S::assembled;
  }

  // What this shard computed of `job`, for its record.
  void record_shard(const TableJob& job, const std::string& fp,
                    const std::vector<std::pair<std::string, std::string>>& in,
                    const WorkStore& store, const std::vector<std::size_t>& units) {
    ShardJobRecord r;
    r.job = job.name();
    r.fingerprint = fp;
    r.total = job.unit_count();
    r.inputs = in;
    // First unit and number of units describe the whole set only because shard_units returns a
    // contiguous block: units 4, 5 and 6 become {4, 3}, and an empty share becomes {0, 0}.
    r.units = {units.empty() ? 0 : units.front(), units.size()};
    std::vector<std::string> payloads;
    for (std::size_t u : units) {
      // Payloads come from the store, so reused units enter the digest just like new ones, in unit
      // order.
      auto unit = store.load(u);
      if (!unit) throw std::runtime_error(job.name() + ": unit " + std::to_string(u) + " vanished");
      payloads.push_back(std::move(unit->payload));
    }
    r.units_sha256 = units_digest(payloads);
    shard_jobs_.push_back(std::move(r));
  }

  // Call only with a shard set and at least one job recorded, as run() checks; options_.shard is
  // dereferenced without a test.
  fs::path write_shard_record() const {
    ShardRecord record;
    record.generator = kGeneratorVersion;
    record.config = config_text(options_.config);
    record.out = out_;
    record.work = work_;
    record.shard = {options_.shard->index, options_.shard->count};
    record.jobs = shard_jobs_;
    const fs::path path = shard_record_path(work_, record.jobs, record.shard);
    fs::create_directories(path.parent_path());
    write_file_atomically(path, shard_record_text(record));
    say(options_, "shard " + std::to_string(record.shard.k) + " of " +
                      std::to_string(record.shard.n) + ": recorded in " + path.string() +
                      " (uplim merge joins the records of all shards)");
    return path;
  }

  void compute(const TableJob& job, const WorkStore& store, const std::vector<std::size_t>& todo) {
    // With nothing to compute, the working directory and the manifest are left alone.
    if (todo.empty()) return;
    if (!job.depends_on().empty()) {
      // The table routines read their files from the working directory, and
      // check them against its MANIFEST.txt. The manifest lists every file
      // assembled so far (it is rewritten after each assembly), unless an
      // earlier run stopped between the two: bring it up to date. A shard
      // leaves the manifest to the runs that assemble.
      fs::current_path(out_);
      if (!options_.shard) write_manifest();
    }
    Parallel parallel(threads_);
    parallel.set_progress(progress_);
    std::vector<double> costs;
    std::vector<std::uint64_t> experiments;
    for (std::size_t u : todo) {
      costs.push_back(job.unit_cost(u));
      experiments.push_back(job.unit_experiments(u));
    }
    progress_->start_job(job.name(), costs, experiments);
    for (std::size_t i = 0; i < todo.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      UnitRecord record;
      record.payload = job.compute_unit(todo[i], parallel);
      record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      record.threads = threads_;
      // Each unit is stored as soon as it is computed, so a run stopped midway has to repeat only
      // the units that were not stored yet.
      store.store(todo[i], record);
      progress_->unit_done(i);
    }
    progress_->finish_job();
  }

  // Needs every unit in the store, which process() has just checked; a unit that cannot be loaded
  // any more ends the run before an output is touched.
  void assemble(const TableJob& job, const WorkStore& store) {
    AssembledRecord record;
    std::vector<std::string> payloads;
    for (std::size_t u = 0; u < job.unit_count(); ++u) {
      auto unit = store.load(u);
      if (!unit) throw std::runtime_error(job.name() + ": unit " + std::to_string(u) + " vanished");
      record.unit_seconds += unit->seconds;
      // Units may come from runs with different thread counts, so each is weighted by its own. 10
      // s on 8 threads and 20 s on 4 give 30 unit seconds, 160 core seconds and a maximum of 8
      // threads.
      record.core_seconds += unit->seconds * unit->threads;
      record.threads = std::max(record.threads, unit->threads);
      payloads.push_back(std::move(unit->payload));
    }
    record.units = job.unit_count();
    // Assemble into a fresh folder beside the outputs, then move the files
    // into place, so that an interrupted assembly leaves no partial table.
    const fs::path staging =
        out_ / (kStagingPrefix + job.name() + "-" + std::to_string(::getpid()));
    // The cleaning at the start of the run ignores failures; here a leftover folder of the same
    // name that cannot be removed throws, so the job does not write among old files.
    fs::remove_all(staging);
    fs::create_directories(staging);
    try {
      job.assemble(payloads, staging, record.report);
      for (const auto& name : job.outputs()) {
        const fs::path made = staging / name;
        if (!fs::is_regular_file(made)) {
          throw std::runtime_error(job.name() + ": assembly did not write " + name);
        }
        record.files.emplace_back(name, sha256_file(made));
        // The staging folder lies inside the output folder, so the file is moved by a rename and
        // not copied. Its digest was taken just before, from the finished file.
        fs::rename(made, out_ / name);
      }
    } catch (...) {
      std::error_code ec;
      // The error code overload keeps a failed clean-up from replacing the exception being passed
      // on.
      fs::remove_all(staging, ec);
      throw;
    }
    fs::remove_all(staging);
    // Written after the files are in place because it vouches for them: current_record accepts the
    // job only if this record exists and its digests match the output folder.
    write_file_atomically(store.folder() / "ASSEMBLED.txt", encode(record));
    // The folder's manifest at once lists the new files, so that the jobs
    // reading them (now or in a later run) find them as listed.
    write_manifest();
    std::string names;
    for (const auto& name : job.outputs()) names += (names.empty() ? "" : ", ") + name;
    say(options_, job.name() + ": wrote " + names + " (" + record.report.statistical_error + ")");
    for (const auto& [key, value] : record.report.notes) say(options_, "  " + key + ": " + value);
  }

  // Takes the files of `job` from the adopted folder when its manifest has a
  // section for the job with the fingerprint this configuration gives it
  // (same generator, job version, seed, profile, scale and inputs): the
  // files are what this run would compute. Their checksums must match the
  // manifest's; the section's figures become the job's record.
  void adopt(const TableJob& job) {
    // A job that is already current keeps its files and its record.
    if (current_record(job)) return;
    const auto fp = fingerprint(job);
    // A dependency is neither current nor adopted, so there is no fingerprint to compare;
    // process() decides later what becomes of the job.
    if (!fp) return;
    const fs::path manifest = adopt_ / kManifestName;
    std::istringstream in(read_file(manifest));
    std::vector<std::string> section;
    std::map<std::string, std::string> checksums;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      // The whole line is compared, so job "a" does not take the section of job "ab".
      if (line == "job " + job.name()) {
        inside = true;
        continue;
      }
      // A section ends at a blank line or at the next job. Reading goes on to the end of the
      // manifest, because the checksums stand after all the sections.
      if (line.empty() || line.rfind("job ", 0) == 0) inside = false;
      if (inside) section.push_back(line);
      const std::string sha_prefix = "SHA256 (";
      const auto close = line.find(") = ");
      if (line.rfind(sha_prefix, 0) == 0 && close != std::string::npos) {
        // For "SHA256 (a.txt) = 12ab" the prefix has 8 characters and close is 13, so the name is
        // the 5 characters from 8 and the digest starts at 17.
        checksums[line.substr(sha_prefix.size(), close - sha_prefix.size())] =
            line.substr(close + 4);
      }
    }
    AssembledRecord record;
    std::string adopted_fp;
    std::vector<std::string> names;
    for (const auto& line : section) {
      const auto colon = line.find(": ");
      if (line.rfind("  ", 0) != 0 || colon == std::string::npos) {
        throw std::runtime_error(manifest.string() + ": unexpected line in the section of " +
                                 job.name() + ": '" + line + "'");
      }
      // In "  units: 12" the colon is at 7, so the key is the 5 characters from 2 and the value
      // starts at 9. The first ": " divides them, so a value may contain another.
      const std::string key = line.substr(2, colon - 2), value = line.substr(colon + 2);
      if (key == "files") {
        names = split_list(value);
      } else if (key == "units") {
        record.units = std::stoul(value);
      } else if (key == "experiments per grid point") {
        record.report.experiments_per_point = std::stoull(value);
      } else if (key == "statistical error") {
        record.report.statistical_error = value;
      } else if (key == "compute") {
        unsigned threads = 0;
        // Must match the wording of the compute line in write_manifest. That line is rounded, so
        // an adopted record holds tenths of a second and whole core-seconds.
        if (std::sscanf(value.c_str(), "%lf s wall time over the units, %lf core-seconds, %u",
                        &record.unit_seconds, &record.core_seconds, &threads) != 3) {
          throw std::runtime_error(manifest.string() + ": cannot read '" + line + "'");
        }
        record.threads = threads;
      } else if (key == "fingerprint") {
        adopted_fp = value;
      } else {
        // Any other key is taken as a note of the job. A new figure in write_manifest therefore
        // needs its own branch above, or it comes back as a note.
        record.report.notes[key] = value;
      }
    }
    // A different fingerprint is no error: the job is just not adopted. A manifest without a
    // section for the job ends here too, as adopted_fp is then empty. After a match, anything that
    // disagrees throws.
    if (adopted_fp != *fp) {
      say(options_, job.name() + ": not adopted from " + adopt_.string() +
                        (section.empty() ? " (no section)"
                                         : " (fingerprint " + adopted_fp + ", this configuration " +
                                               *fp + ")"));
      return;
    }
    // Compares names and order, so the manifest must list exactly what outputs() gives.
    if (names != job.outputs()) {
      throw std::runtime_error(manifest.string() + ": the files of " + job.name() +
                               " are not the job's own");
    }
    for (const auto& name : names) {
      const auto sha = checksums.find(name);
      if (sha == checksums.end() || sha256_file(adopt_ / name) != sha->second) {
        throw std::runtime_error((adopt_ / name).string() +
                                 " does not match the checksum of its manifest");
      }
      // The adopted folder may lie on another file system, where a rename would fail. The file is
      // copied under a temporary name in the output folder first, and the rename then puts it in
      // place complete.
      const fs::path tmp = out_ / (".adopt-" + name + "-" + std::to_string(::getpid()));
      fs::copy_file(adopt_ / name, tmp, fs::copy_options::overwrite_existing);
      fs::rename(tmp, out_ / name);
      record.files.emplace_back(name, sha->second);
    }
    // Has a value here: the fingerprint above needed the same inputs, and this job's own files are
    // not among them.
    const auto in_files = inputs(job);
    const WorkStore store = store_for(job, *fp);
    store.prepare(describe(job, *fp, *in_files));
    write_file_atomically(store.folder() / "ASSEMBLED.txt", encode(record));
    write_manifest();
    say(options_, job.name() + ": adopted from " + adopt_.string() + " (fingerprint " + *fp + ")");
  }

  // Undoes the ", " joining of write_manifest, so file names must not contain that sequence. Empty
  // text gives one empty name, not an empty list.
  static std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      const auto comma = text.find(", ", start);
      parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
      if (comma == std::string::npos) return parts;
      start = comma + 2;
    }
  }

  // Builds the whole manifest anew from the records on disk. The text is also input: adopt()
  // parses the sections and checksums, and refuse_tables_of_another_run reads the profile line, so
  // a change of format has to be made there as well.
  void write_manifest() {
    const double wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::vector<std::string> lines;
    lines.push_back("uplim-tablegen manifest");
    lines.push_back("generator version: " + std::string(kGeneratorVersion));
    lines.push_back("seed: " + std::to_string(options_.config.seed));
    lines.push_back(profile_line(options_.config));
    lines.push_back("last run: wall time " + format_double("%.1f", wall_seconds) + " s, " +
                    std::to_string(threads_) + " threads");
    std::vector<std::pair<std::string, std::string>> files;
    for (const TableJob* job : order_) {
      const auto record = current_record(*job);
      // A job that is not current gets no section and no checksums, even if files of its names lie
      // in the folder. Jobs left out by --only are still listed when they are current.
      if (!record) continue;
      lines.push_back("");
      lines.push_back("job " + job->name());
      std::string names;
      for (const auto& [name, sha] : record->files) {
        names += (names.empty() ? "" : ", ") + name;
        files.emplace_back(name, sha);
      }
      lines.push_back("  files: " + names);
      lines.push_back("  units: " + std::to_string(record->units));
      lines.push_back("  experiments per grid point: " +
                      std::to_string(record->report.experiments_per_point));
      lines.push_back("  statistical error: " + record->report.statistical_error);
      for (const auto& [key, value] : record->report.notes)
        lines.push_back("  " + key + ": " + value);
      lines.push_back("  compute: " + format_double("%.1f", record->unit_seconds) +
                      " s wall time over the units, " +
                      format_double("%.0f", record->core_seconds) + " core-seconds, " +
                      std::to_string(record->threads) + " threads");
      // Can be dereferenced because current_record, which has just succeeded for this job, needs
      // the fingerprint itself.
      lines.push_back("  fingerprint: " + *fingerprint(*job));
    }
    lines.push_back("");
    lines.push_back("checksums (check with: grep '^SHA256' MANIFEST.txt | sha256sum -c):");
    // This is the tagged checksum form that sha256sum -c accepts, and adopt() looks for the same
    // "SHA256 (" and ") = ".
    for (const auto& [name, sha] : files) lines.push_back("SHA256 (" + name + ") = " + sha);

    std::string text;
    for (const auto& l : lines) text += l + '\n';
    files::write_file(out_ / kManifestName, text);
  }

  const RunOptions& options_;
  // Each job stands after the jobs it reads; run() and adoption rely on that order.
  std::vector<const TableJob*> order_;
  std::map<std::string, const TableJob*> by_name_;
  // adopt_ stays empty when no folder to adopt from was given, and run() tests for that.
  fs::path out_, work_, adopt_;
  unsigned threads_ = 1;
  std::shared_ptr<ProgressLine> progress_;
  std::chrono::steady_clock::time_point started_;
  std::vector<ShardJobRecord> shard_jobs_;
};

}  // namespace

std::vector<std::size_t> shard_units(const TableJob& job, const ShardSelection& shard) {
  // Shards count from 0, so with a count of 4 the last index is 3; a count of 0 has no valid
  // index.
  if (shard.count == 0 || shard.index >= shard.count) {
    throw std::invalid_argument("shard " + std::to_string(shard.index) + "/" +
                                std::to_string(shard.count) + " does not exist");
  }
  std::vector<double> cost(job.unit_count());
  // Each shard process works out the cut for itself, so unit_cost must give the same values in all
  // of them, or blocks would overlap or leave gaps.
  for (std::size_t u = 0; u < cost.size(); ++u) cost[u] = job.unit_cost(u);
  const campaign::UnitRange block = campaign::shard_range(cost, {shard.index, shard.count});
  std::vector<std::size_t> mine;
  for (std::uint64_t u = block.first; u < block.end(); ++u) mine.push_back(u);
  return mine;
}

std::string config_text(const GenConfig& config) {
  return "seed " + std::to_string(config.seed) + " profile " + profile_name(config.profile) +
         " scale " + format_double("%.17g", config.scale);
}

// The thread count is not hashed, so units stay usable when it changes; a job's results must not
// depend on it.
std::string job_fingerprint(const TableJob& job, const GenConfig& config,
                            const std::vector<std::pair<std::string, std::string>>& inputs) {
  std::ostringstream s;
  // "%a" writes the scale in hexadecimal, which represents the double exactly, so any change of
  // its value changes the digest.
  s << "generator " << kGeneratorVersion << "\nseed " << config.seed << "\nprofile "
    << profile_name(config.profile) << "\nscale " << format_double("%a", config.scale) << "\njob "
    << job.name() << "\nunits " << job.unit_count() << '\n';
  // A job without a version adds no line at all, so giving it a first version changes its
  // fingerprint.
  if (!job.version().empty()) s << "job version " << job.version() << '\n';
  // The order of the inputs counts. It follows depends_on() and the file order in each record, so
  // rearranging either gives a new fingerprint.
  for (const auto& [name, sha] : inputs) s << "input " << name << ' ' << sha << '\n';
  // 16 hexadecimal digits keep 64 bits of the digest. Manifests and work folders hold this short
  // form, so another length would match none of them.
  return sha256_hex(s.str()).substr(0, 16);
}

// A depth-first walk that places a job once its dependencies are placed. For C (needs A), A, B it
// gives A, C, B: C pulls A forward, and the rest keep their order.
std::vector<const TableJob*> dependency_order(const std::vector<std::unique_ptr<TableJob>>& jobs) {
  std::map<std::string, const TableJob*> by_name;
  for (const auto& j : jobs) {
    if (!by_name.emplace(j->name(), j.get()).second) {
      throw std::invalid_argument("two jobs are named '" + j->name() + "'");
    }
  }
  std::vector<const TableJob*> order;
  // placed holds finished jobs, visiting those on the current path. Only a return to the second
  // kind is a cycle; two jobs that share a dependency are fine.
  std::set<std::string> placed, visiting;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const TableJob*)> visit = [&](const TableJob* j) {
    if (placed.count(j->name())) return;
    // The insertion fails when the job is already on the path: with A needing B and B needing A,
    // the walk comes back to A and throws.
    if (!visiting.insert(j->name()).second) {
      throw std::invalid_argument("jobs depend on each other in a cycle through '" + j->name() +
                                  "'");
    }
    for (const auto& d : j->depends_on()) {
      const auto it = by_name.find(d);
      if (it == by_name.end()) {
        throw std::invalid_argument("job '" + j->name() + "' depends on unknown job '" + d + "'");
      }
      visit(it->second);
    }
    visiting.erase(j->name());
    placed.insert(j->name());
    order.push_back(j);
  };
  for (const auto& j : jobs) visit(j.get());
  return order;
}

RunSummary run_generator(const RunOptions& options,
                         const std::vector<std::unique_ptr<TableJob>>& jobs) {
  // The constructor checks names, dependencies and the output option, so those errors are thrown
  // before run() touches the disk.
  Runner runner(options, jobs);
  return runner.run();
}

}  // namespace uplim::tablegen
