#include "batch.hpp"

#include <cstdint>

#include "uplim/faithful/limit.hpp"
#include "uplim/faithful/records.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"

namespace uplim {

void run_batch() {
  // Fixed settings: every case is one event at CL 0.9, all widths admitted, no
  // background.
  const double CL = 0.9;
  const std::int64_t If = 1;
  const double mub = 0;
  static const records::Format result_line("(D12.3,X,F7.3,2I4,F8.3)");
  // Each table file is compared with its line of MANIFEST.txt as it is loaded.
  UseManifestDigest(sha256_hex);

  // "ULinput" first: when it is missing, "ULoutput" is not touched.
  records::TextInput input("ULinput");
  // "ULoutput" as a link to (or the same file as) "ULinput" would replace the
  // cases with their results.
  records::refuse_same_file("ULinput", "ULoutput");
  records::TextOutput output = records::TextOutput::rewrite_existing("ULoutput");

  // The values of a case live across cases: an empty value in the input keeps
  // the previous case's value.
  double scale = 0, tag = 0, muref = 0, fraction = 0;
  double fsig[3];
  double fbkg[3];  // never read without background
  std::int64_t N = 1;
  while (input.read_list({scale, tag, muref, fraction}) == records::ReadOutcome::complete) {
    N = 1;
    fsig[0] = 0;
    fsig[1] = fraction;
    fsig[N + 1] = 1;
    std::int64_t Iflag = 0;
    const double UL = UpperLim(CL, If, N, fsig, mub, fbkg, Iflag);
    const double scaled = UL * (scale / muref);
    output.write(result_line, {scaled, tag, Iflag, N, UL});
  }
  // A case cut short by the end of the file is dropped.
  output.close();
}

}  // namespace uplim
