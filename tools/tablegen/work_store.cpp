/*
 * Saves each computed unit as a text file, one head line followed by the raw payload, and reads it
 * back only if the two still agree. store() builds the head line from the payload and writes both
 * in one go; load() parses that line, compares it with this store's job, fingerprint and the
 * requested unit, then rechecks length and hash. Anything load() rejects comes back as nullopt
 * rather than an exception, so the caller can simply compute the unit again.
 */
#include "work_store.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/output_file.hpp"
#include "uplim/sha256.hpp"

namespace uplim::tablegen {

void write_file_atomically(const std::filesystem::path& path, const std::string& contents) {
  // No fsync: the rename keeps other processes from ever seeing a partial
  // file, and after a system crash a damaged unit fails its checksum and is
  // computed again (an fsync per unit cost seconds per thousand units).
  files::write_file(path, contents, files::Durability::unsynced);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // An empty file inserts no characters, which sets failbit on s but not badbit on in, so the
  // result is an empty string and not an error.
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return s.str();
}

// folder_ is declared first in the class and so is built before job and fingerprint are moved
// from; declaring it after them would build the path from moved-from strings.
WorkStore::WorkStore(std::filesystem::path root, std::string job, std::string fingerprint)
    : folder_(root / (job + "-" + fingerprint)),
      job_(std::move(job)),
      fingerprint_(std::move(fingerprint)) {}

void WorkStore::prepare(const std::string& description) const {
  std::filesystem::create_directories(folder_);
  const auto readme = folder_ / "CONFIGURATION.txt";
  if (!std::filesystem::exists(readme)) write_file_atomically(readme, description);
}

// Six digits is a minimum width: unit 12 gives unit-000012.txt, while 1234567 keeps all seven
// digits.
std::filesystem::path WorkStore::unit_path(std::size_t unit) const {
  char name[32];
  std::snprintf(name, sizeof name, "unit-%06zu.txt", unit);
  return folder_ / name;
}

// load() splits this line at spaces and each field at its first '=', so a new field must keep the
// key=value form without spaces.
std::string WorkStore::header(std::size_t unit, const UnitRecord& record) const {
  char times[64];
  std::snprintf(times, sizeof times, "seconds=%.3f threads=%u", record.seconds, record.threads);
  return "uplim-tablegen unit job=" + job_ + " unit=" + std::to_string(unit) +
         " fingerprint=" + fingerprint_ + " bytes=" + std::to_string(record.payload.size()) +
         " sha256=" + sha256_hex(record.payload) + " " + times + "\n";
}

void WorkStore::store(std::size_t unit, const UnitRecord& record) const {
  write_file_atomically(unit_path(unit), header(unit, record) + record.payload);
}

std::optional<UnitRecord> WorkStore::load(std::size_t unit) const {
  const auto path = unit_path(unit);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::string text;
  try {
    text = read_file(path);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  // Only the first newline separates head from payload; later ones belong to the payload.
  const auto eol = text.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  std::istringstream head(text.substr(0, eol));
  std::string magic, kind;
  head >> magic >> kind;
  if (magic != "uplim-tablegen" || kind != "unit") return std::nullopt;
  std::string field;
  std::string job, fp, sha;
  // The largest size_t stands for "not given", so a head line without bytes= can't match a real
  // payload size.
  std::size_t unit_no = static_cast<std::size_t>(-1), bytes = static_cast<std::size_t>(-1);
  UnitRecord r;
  try {
    while (head >> field) {
      const auto eq = field.find('=');
      if (eq == std::string::npos) return std::nullopt;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "job")
        job = value;
      else if (key == "unit")
        unit_no = std::stoul(value);
      else if (key == "fingerprint")
        fp = value;
      else if (key == "bytes")
        bytes = std::stoul(value);
      else if (key == "sha256")
        sha = value;
      else if (key == "seconds")
        r.seconds = std::stod(value);
      else if (key == "threads")
        r.threads = static_cast<unsigned>(std::stoul(value));
    }
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged number in the head line
  }
  // A copy of unit 12 renamed to unit-000013.txt stops here, since 12 != 13.
  if (job != job_ || unit_no != unit || fp != fingerprint_) return std::nullopt;
  r.payload = text.substr(eol + 1);
  if (r.payload.size() != bytes || sha256_hex(r.payload) != sha) return std::nullopt;
  return r;
}

}  // namespace uplim::tablegen
