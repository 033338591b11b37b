/*
 * Turns the merged rows of a study into text, once as a fixed-width table for reading and once as
 * CSV for other programs. The tables go through format_record with Fortran-style formats, a
 * heading format and a row format whose column widths must stay equal; the CSV lines are joined by
 * hand and keep more digits. The functions only read their rows and return a string, so writing it
 * out is left to the caller. The static formats are built at the first call and reused afterwards.
 */
#include "coverage_report.hpp"

#include <cstdio>

#include "uplim/faithful/records.hpp"

namespace uplim::coverage {
namespace {

using records::Format;
using records::format_record;

// `format` must take exactly one double. snprintf cuts the text at 63 characters; %.17g needs at
// most 24 (sign, 17 digits, point and an exponent such as e-308).
std::string csv_number(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

}  // namespace

std::string coverage_table(const CoverageOptions& options, const std::vector<CoverageRow>& rows) {
  static const Format title("(A)");
  static const Format row("(A8,F8.2,F7.4,I4,I9,I9,F9.5,F9.5,F8.2,F10.3,I7,2X,A)");
  std::string out = format_record(
      title, {"Coverage: fraction of limits at or above the true signal mean; error = binomial "
              "standard error; dev = (coverage - CL) / sqrt(CL (1 - CL) / n); verdict: LOW or "
              "high when further than 3 sd + 0.002 from CL; failed = searches with Iflag 64"});
  // The background line is left out for signal, where mub plays no part in the experiments.
  if (options.kind != ExperimentKind::signal) {
    out +=
        format_record(title, {"Background mean " + csv_number("%g", options.mub) +
                              (options.kind == ExperimentKind::known_background
                                   ? ", given to UpperLim with its shape"
                                   : ", not given to UpperLim (coverage should be at least CL)")});
  }
  // Widths 8, 8, 7, 4, 9, 9, 9, 9, 8, 10, 7 repeat those of `row`, so that the headings stand over
  // their columns; change both together.
  static const Format head("(A8,A8,A7,A4,A9,A9,A9,A9,A8,A10,A7,2X,A)");
  out += format_record(head, {"kind", "mu", "CL", "If", "n", "covered", "coverage", "error", "dev",
                              "meanlimit", "failed", "verdict"});
  for (const CoverageRow& r : rows) {
    const CoverageEstimate& e = r.estimate;
    Verdict verdict = e.verdict;
    // With an unknown background the limits may only be conservative.
    if (options.kind == ExperimentKind::unknown_background && verdict == Verdict::high) {
      // Only this local copy changes: the row keeps its verdict, and coverage_csv prints it as
      // high.
      verdict = Verdict::ok;
    }
    out += format_record(
        row,
        {to_string(options.kind), r.mu, r.cl, r.selector, static_cast<std::int64_t>(e.experiments),
         static_cast<std::int64_t>(e.covered), e.fraction, e.error, e.deviation, r.mean_limit(),
         static_cast<std::int64_t>(r.tally.search_failed), to_string(verdict)});
  }
  return out;
}

std::string coverage_csv(const CoverageOptions& options, const std::vector<CoverageRow>& rows) {
  std::string out =
      "kind,mub,mu,cl,if,experiments,covered,coverage,error,nominal_sd,deviation,mean_limit,"
      "search_failed,verdict\n";
  for (const CoverageRow& r : rows) {
    const CoverageEstimate& e = r.estimate;
    // The study's parameters take 17 significant digits, enough to read back the same double; the
    // measured values are rounded to fixed decimals. The order of the fields must follow the
    // header line above.
    out += to_string(options.kind) + "," + csv_number("%.17g", options.mub) + "," +
           csv_number("%.17g", r.mu) + "," + csv_number("%.17g", r.cl) + "," +
           std::to_string(r.selector) + "," + std::to_string(e.experiments) + "," +
           std::to_string(e.covered) + "," + csv_number("%.8f", e.fraction) + "," +
           csv_number("%.8f", e.error) + "," + csv_number("%.8f", e.nominal_sd) + "," +
           csv_number("%.4f", e.deviation) + "," + csv_number("%.6f", r.mean_limit()) + "," +
           std::to_string(r.tally.search_failed) + "," + to_string(e.verdict) + "\n";
  }
  return out;
}

std::string first_estimate_table(const std::vector<FirstEstimateRow>& rows) {
  static const Format title("(A)");
  static const Format head("(A8,A7,A4,A6,A7,A10,A12)");
  // 1P moves one digit before the decimal point, as in Fortran: 0.0001234 prints as 1.234E-04, not
  // 0.123E-03. It stands just before the last field because it holds for every later real field of
  // the record. The widths match those of `head`.
  static const Format row("(I8,F7.4,I4,I6,I7,I10,1P,E12.3)");
  std::string out = format_record(
      title, {"First estimate against the root search: agree = the limit lies within a "
              "relative 1e-3 of the search's largest root; estimate = limits that came from the "
              "first estimate; difference = largest |limit - root| / root"});
  out += format_record(head, {"N", "CL", "If", "sets", "agree", "estimate", "difference"});
  for (const FirstEstimateRow& r : rows) {
    out += format_record(row, {r.events, r.cl, r.selector, static_cast<std::int64_t>(r.sets),
                               static_cast<std::int64_t>(r.agree),
                               static_cast<std::int64_t>(r.from_estimate), r.largest_difference});
  }
  return out;
}

std::string first_estimate_csv(const std::vector<FirstEstimateRow>& rows) {
  std::string out = "events,cl,if,sets,agree,from_estimate,largest_difference\n";
  for (const FirstEstimateRow& r : rows) {
    out += std::to_string(r.events) + "," + csv_number("%.17g", r.cl) + "," +
           std::to_string(r.selector) + "," + std::to_string(r.sets) + "," +
           std::to_string(r.agree) + "," + std::to_string(r.from_estimate) + "," +
           csv_number("%.3e", r.largest_difference) + "\n";
  }
  return out;
}

}  // namespace uplim::coverage
