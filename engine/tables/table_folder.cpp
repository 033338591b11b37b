/*
 * Opens table files and reads and writes the manifest that records their checksums. A manifest is
 * read under a size limit and parsed line by line into ManifestContents, which text() turns back
 * into lines the parser accepts. A table file is also read whole under its limit, its bytes are
 * compared with the digest the manifest lists, and only then do they become a TextInput for the
 * loaders. Failures of reading, parsing and matching are thrown as records::InputError, so a
 * caller handles one kind of exception.
 */
#include "tables/table_folder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "files/bounded_read.hpp"

namespace uplim::detail {
namespace {

// The result is a view into the caller's characters, valid only as long as they are; a string of
// blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Changing A to F is enough because the caller has already passed the text through is_hex_digest.
// Digests are compared as plain strings, so their case must be settled here.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// The 0 passed as the line goes with an error that concerns the file as a whole.
std::string read_bounded_file(const std::string& path, std::uint64_t max_bytes) {
  files::BoundedRead read =
      files::read_bounded_file(path, max_bytes, "that a file of its layout can take");
  if (!read) throw records::InputError(path, 0, read.error, read.error);
  return std::move(read.bytes);
}

// Lines of an unknown kind are passed over, so titles and blank lines do no harm. A malformed
// scale or checksum line, or a second checksum for one file, throws with its line number.
ManifestContents parse_manifest(std::string_view text, const std::string& source) {
  ManifestContents m;
  m.present = true;
  std::map<std::string, std::int64_t> listed_at;
  auto fail = [&](std::int64_t line, const std::string& what) {
    throw records::InputError(source, line, what,
                              source + ", line " + std::to_string(line) + ": " + what);
  };
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::int64_t number = 0;
  bool in_job = false;
  // A last line without a newline is still read, and a final newline adds no empty line to the
  // count.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A job's section: "job <name>", then "  <key>: <value>" lines up to the
    // first line of another kind.
    if (in_job && line.starts_with("  ")) {
      const std::string_view field = line.substr(2);
      // The split is at the first ": ", so a value may itself contain one.
      const auto colon = field.find(": ");
      if (colon != std::string_view::npos) {
        m.jobs.back().lines.emplace_back(std::string(field.substr(0, colon)),
                                         std::string(field.substr(colon + 2)));
        continue;
      }
    }
    // Reached by a line that is no field of the job; it closes the section and is then tested as a
    // top-level line.
    in_job = false;
    if (line.starts_with("job ")) {
      m.jobs.push_back({std::string(trimmed(line.substr(4))), {}});
      in_job = true;
    } else if (line.starts_with("generator version:")) {
      m.generator_version = std::string(trimmed(line.substr(18)));
    } else if (line.starts_with("seed:")) {
      m.seed = std::string(trimmed(line.substr(5)));
    } else if (line.starts_with("last run:")) {
      m.last_run = std::string(trimmed(line.substr(9)));
    } else if (line.starts_with("profile:")) {
      const std::string_view rest = trimmed(line.substr(8));
      const auto comma = rest.find(',');
      m.profile = std::string(trimmed(rest.substr(0, comma)));
      m.scale = 1;
      if (comma != std::string_view::npos) {
        const std::string_view after = trimmed(rest.substr(comma + 1));
        if (after.starts_with("scale ")) {
          const std::string_view value = trimmed(after.substr(6));
          double v = 0;
          // A number followed by other text, such as "2x", stops from_chars before the end and is
          // refused. The test !(v > 0) also catches NaN.
          const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
          if (ec != std::errc() || ptr != value.data() + value.size() || !(v > 0) ||
              !std::isfinite(v)) {
            fail(number, "expected 'profile: <name>, scale <positive number>', found scale '" +
                             std::string(value) + "'");
          }
          m.scale = v;
        }
      }
    } else if (line.starts_with("SHA256 (")) {
      // Searching from the right lets a file name contain ") = ". For "SHA256 (CMaxf.txt) = ..."
      // close is 17, the name is the 9 characters from 8 and the digest starts at 21; close equal
      // to 8 means an empty name.
      const auto close = line.rfind(") = ");
      const std::string_view digest =
          close == std::string_view::npos ? std::string_view{} : trimmed(line.substr(close + 4));
      if (close == std::string_view::npos || close <= 8 || !is_hex_digest(digest)) {
        fail(number, "expected 'SHA256 (<file>) = <64 hex digits>'");
      }
      std::string name(line.substr(8, close - 8));
      if (const auto seen = listed_at.find(name); seen != listed_at.end()) {
        fail(number, "a second checksum of " + name + " (the first is on line " +
                         std::to_string(seen->second) + "): a file has one checksum");
      }
      // Must come before the next line, which moves name away.
      listed_at.emplace(name, number);
      m.sha256.emplace(std::move(name), lower(digest));
    }
  }
  return m;
}

ManifestContents read_manifest(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kManifestFile.name;
  // symlink_status looks at the link itself, so a link whose target is gone counts as present and
  // goes on to the read.
  std::error_code ec;
  // A folder without a manifest (a missing name, not one that cannot be read).
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  const std::string name = path.string();
  return parse_manifest(read_bounded_file(name, kManifestFile.max_bytes), name);
}

std::string mismatch_message(const std::string& path, const std::string& have,
                             const std::string& want) {
  return path + ": the file does not match " + std::string(kManifestFile.name) + " (SHA-256 " +
         have + ", the manifest gives " + want +
         "); it was damaged or changed after the tables were made. Restore it, or remove its "
         "line from the manifest to use it as it is";
}

// An empty result means a match or nothing to compare: no manifest, no digest function, or no line
// for this name. The digest is computed only for a listed file.
std::string manifest_mismatch(const std::string& path, const std::string& name,
                              std::string_view bytes, const ManifestCheck& check) {
  if (check.manifest == nullptr || check.digest == nullptr) return {};
  const auto want = check.manifest->sha256.find(name);
  if (want == check.manifest->sha256.end()) return {};
  const std::string have = check.digest(bytes);
  return have == want->second ? std::string() : mismatch_message(path, have, want->second);
}

records::TextInput open_table_file(const std::filesystem::path& path, const TableFileLayout& layout,
                                   const ManifestCheck& check) {
  const std::string name = path.string();
  // One read serves both the check and the parse, so the bytes parsed are exactly those that were
  // hashed.
  std::string bytes = read_bounded_file(name, layout.max_bytes);
  const std::string why = manifest_mismatch(name, std::string(layout.name), bytes, check);
  if (!why.empty()) {
    throw records::InputError(name, 0, "the file matches its line of MANIFEST.txt", why);
  }
  return records::TextInput::from_text(name, std::move(bytes), records::OnFailure::throw_error);
}

std::string ManifestContents::text() const {
  std::string out = "uplim-tablegen manifest\n";
  const auto line = [&out](std::string_view key, const std::string& value) {
    if (!value.empty()) out.append(key).append(value).append("\n");
  };
  line("generator version: ", generator_version);
  line("seed: ", seed);
  if (!profile.empty()) {
    char buf[40];
    // Seventeen significant digits bring back the same double when parse_manifest reads the scale.
    std::snprintf(buf, sizeof buf, "%.17g", scale);
    line("profile: ", profile + ", scale " + buf);
  }
  line("last run: ", last_run);
  std::vector<std::string> order;
  for (const Job& job : jobs) {
    out += "\njob " + job.name + "\n";
    for (const auto& [key, value] : job.lines) {
      out += "  " + key + ": " + value + "\n";
      if (key != "files") continue;
      // For "a, b" the steps push "a", move start to 3, push "b" and move start to 6, past the
      // size of 4, which ends the loop.
      for (std::size_t start = 0; start <= value.size();) {
        const std::size_t comma = std::min(value.find(", ", start), value.size());
        order.push_back(value.substr(start, comma - start));
        start = comma + 2;
      }
    }
  }
  // Checksums that no job's "files" field names follow the listed ones, so none is lost.
  for (const auto& [name, digest] : sha256) {
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  out += "\nchecksums (check with: grep '^SHA256' MANIFEST.txt | sha256sum -c):\n";
  std::vector<std::string> written;
  for (const std::string& name : order) {
    const auto digest = sha256.find(name);
    if (digest == sha256.end()) continue;
    // A file named by two jobs gets one line, since parse_manifest refuses a second checksum.
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    written.push_back(name);
    out += "SHA256 (" + name + ") = " + digest->second + "\n";
  }
  return out;
}

}  // namespace uplim::detail
