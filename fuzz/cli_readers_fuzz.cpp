// The readers of the uplim command: event lists, CSV tables, spectra,
// efficiency curves and table manifests. The first byte chooses the reader,
// the rest is the file. A reader returns values that keep its promises or
// throws InputError with a message that names the source; a CSV text reads
// the same with a byte-order mark before it.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "input_readers.hpp"
#include "uplim/core/table_set.hpp"

using namespace uplim;
using cli::InputError;

namespace {

void require_finite(double v, const char* what) {
  fuzz::require(std::isfinite(v), std::string(what) + " is not a finite number");
}

void check_spectrum(const cli::SpectrumTable& s, bool efficiency) {
  fuzz::require(s.energy.size() == s.rate.size(), "a spectrum with more energies than rates");
  for (std::size_t i = 0; i < s.energy.size(); ++i) {
    require_finite(s.energy[i], "an energy");
    require_finite(s.rate[i], "a rate");
    if (i > 0) fuzz::require(s.energy[i] > s.energy[i - 1], "energies that do not increase");
    if (efficiency) fuzz::require(s.rate[i] >= 0 && s.rate[i] <= 1, "an efficiency outside [0, 1]");
  }
}

}  // namespace

UPLIM_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* source = "fuzz.csv";
  try {
    switch (data[0] % 6) {
      case 0: {
        const cli::CsvTable t = cli::parse_csv(text, source);
        fuzz::require(t.rows.size() == t.lines.size(), "rows without their line numbers");
        for (const auto& row : t.rows) {
          if (!t.header.empty()) fuzz::require(row.size() == t.header.size(), "a ragged row");
        }
        // A byte-order mark changes nothing: the same header and rows.
        if (text.substr(0, 3) != "\xEF\xBB\xBF") {
          bool same = false;
          try {
            const cli::CsvTable marked = cli::parse_csv("\xEF\xBB\xBF" + std::string(text), source);
            same = marked.header == t.header && marked.rows == t.rows;
          } catch (const InputError&) {
          }
          fuzz::require(same, "a byte-order mark that changes what is read");
        }
        break;
      }
      case 1:
      case 2: {
        const cli::NumberColumn c =
            cli::read_number_column(text, source, data[0] % 6 == 1 ? "" : "energy");
        fuzz::require(c.values.size() == c.lines.size(), "values without their line numbers");
        for (double v : c.values) require_finite(v, "an event value");
        break;
      }
      case 3:
        for (const auto& s : cli::read_spectra(text, source)) check_spectrum(s, false);
        break;
      case 4:
        check_spectrum(cli::read_efficiency(text, source), true);
        break;
      case 5:
        try {
          (void)TableManifest::parse(text, source);
        } catch (const TableError& e) {
          fuzz::require(std::string_view(e.what()).find(source) != std::string_view::npos,
                        "a refusal of a manifest that does not name it");
        }
        break;
    }
  } catch (const InputError& e) {
    fuzz::require(std::string_view(e.what()).find(source) != std::string_view::npos,
                  "a refusal that does not name its source");
  }
  return 0;
}
