// TableManifest: the engine's reading of MANIFEST.txt with its errors as the
// core's exceptions, and its writing; the refusal of preliminary tables.
#include <charconv>
#include <filesystem>
#include <string>

#include "core/table_data_impl.hpp"
#include "files/output_file.hpp"
#include "tables/table_folder.hpp"
#include "uplim/core/errors.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim {

// Turns the engine's manifest reader and writer into the public interface, and stops a load whose
// manifest marks its tables as preliminary. Reading and parsing both convert the record reader's
// InputError to TableError, keeping its file, line, rule and message.
void detail::refuse_preliminary(const std::filesystem::path& folder,
                                const TableManifest& manifest) {
  if (!manifest.preliminary()) return;
  const std::filesystem::path path = folder / kManifestFile.name;
  std::string profile = manifest.profile;
  // A scale of 1 is left out of the message; 0.1 adds ", scale 0.1". to_chars writes the shortest
  // text that reads back to the same double, which fits in 32 characters.
  if (manifest.scale != 1) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, manifest.scale);
    profile += ", scale " + std::string(buf, r.ptr);
  }
  // An empty folder means the working directory, so it is shown as a dot.
  const std::string shown = folder.empty() ? std::string(".") : folder.string();
  throw PreliminaryTables(path, "the tables in " + shown + " are preliminary (" + path.string() +
                                    " says profile: " + profile + ")");
}

TableManifest TableManifest::read(const std::filesystem::path& folder) {
  try {
    return {detail::read_manifest(folder)};
  } catch (const records::InputError& e) {
    throw TableError(e.file(), e.line(), e.rule(), e.what());
  }
}

TableManifest TableManifest::parse(std::string_view text, const std::string& source) {
  try {
    return {detail::parse_manifest(text, source)};
  } catch (const records::InputError& e) {
    throw TableError(e.file(), e.line(), e.rule(), e.what());
  }
}

void TableManifest::write(const std::filesystem::path& folder) const {
  files::write_file(folder / detail::kManifestFile.name, text());
}

}  // namespace uplim
