// uplim limit: the upper limit for events given as fractions.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli_common.hpp"
#include "commands.hpp"
#include "input_readers.hpp"
#include "uplim/analysis/curve.hpp"
#include "uplim/core.hpp"

namespace uplim::cli {

namespace {

// The parsed command line, filled by add_limit_command and read by run_limit and read_events. The
// initial values are what a run sees when an option is not given, so a default is changed here;
// the help text of --cl and the default_str of --threads repeat theirs and must follow.
struct LimitOptions {
  std::string file = "-";
  // Empty means no choice was made, which read_number_column accepts when the file has a single
  // column.
  std::string column;
  bool no_events = false;
  std::vector<double> cls{0.9};
  double min_width = 0;
  // At 0 read_events takes no background fractions, whether or not a column or file for them is
  // named.
  double background_mean = 0;
  std::string background_column;
  std::string background_file;
  Format format = Format::summary;
  std::string output;
  TableChoice tables;
  unsigned threads = 1;
};

// The events as the core wants them, sorted, with their source lines.
struct Events {
  // Entries at the same index, here and in lines, belong to the same event. background is filled
  // in step with fractions when a background mean is given.
  std::vector<double> fractions, background;
  std::vector<std::int64_t> lines;
  bool sorted_for_user = false;
};

// Loads the events, checks their range, pairs them with their background fractions and sorts them.
// The range checks run in file order, before the sorting, so that an index still leads straight to
// the line to blame.
Events read_events(const LimitOptions& o) {
  Events ev;
  // Returns before any input is opened, so a run without events does not wait on standard input,
  // and a background mean then needs no fractions. An explicit "-" equals the default and cannot
  // be told from no file at all.
  if (o.no_events) {
    if (o.file != "-" || !o.column.empty()) {
      throw UsageError("--no-events: the analysis saw no event, so no events file or --column");
    }
    return ev;
  }
  const std::string source = source_name(o.file);
  // The text is kept because the background column may come from it too: standard input cannot be
  // read a second time.
  const std::string text = read_input(o.file);
  NumberColumn signal = read_number_column(
      text, source, o.column, {"--column", "for an analysis that saw no event, give --no-events"});
  for (std::size_t i = 0; i < signal.values.size(); ++i) {
    const double f = signal.values[i];
    // Both ends are accepted. The negated form would also refuse a NaN, for which each comparison
    // is false.
    if (!(f >= 0 && f <= 1)) {
      throw InputError(source, signal.lines[i],
                       (signal.column.empty() ? "" : "column " + signal.column + ": ") +
                           "event fraction " + number_text(f) + " is outside [0, 1]");
    }
  }
  NumberColumn background;
  std::string background_source = source;
  // run_limit has already refused a negative or non-finite mean, so unequal to 0 means positive
  // here.
  if (o.background_mean != 0) {
    // The file takes precedence: when both options are given, --background-column names a column
    // of the background file, not of the events file.
    if (!o.background_file.empty()) {
      background_source = source_name(o.background_file);
      background = read_number_column(read_input(o.background_file), background_source,
                                      o.background_column, {"--background-column", {}});
    } else if (!o.background_column.empty()) {
      background =
          read_number_column(text, source, o.background_column, {"--background-column", {}});
    } else {
      throw UsageError("--background-mean " + number_text(o.background_mean) +
                       " needs the events' background fractions: --background-column NAME "
                       "(a column of the events file) or --background-file FILE");
    }
    if (background.values.size() != signal.values.size()) {
      throw InputError(background_source, 0,
                       fmt::format("{} background fractions for {} events",
                                   background.values.size(), signal.values.size()));
    }
    for (std::size_t i = 0; i < background.values.size(); ++i) {
      const double f = background.values[i];
      if (!(f >= 0 && f <= 1)) {
        throw InputError(background_source, background.lines[i],
                         "background fraction " + number_text(f) + " is outside [0, 1]");
      }
    }
  }
  // The core's order (ties of the signal fraction by background fraction),
  // as Python takes the events too.
  OrderedEvents ordered = order_events(signal.values, background.values);
  // Kept for the notice on standard error and for the results, so that the user learns that event
  // numbers refer to the sorted order.
  ev.sorted_for_user = !ordered.was_ordered;
  ev.fractions = std::move(ordered.fractions);
  ev.background = std::move(ordered.background_fractions);
  for (std::size_t i : ordered.order) ev.lines.push_back(signal.lines[i]);
  // background_falls is 0 when the sorted background fractions never decrease, else the position,
  // counted from 1, of an event that lies below its predecessor. For 0.1, 0.4, 0.3 it is 3, so i
  // is 2 and the message sets 0.3 against 0.4. The first event has no predecessor, so i - 1 is a
  // valid index.
  if (ordered.background_falls != 0) {
    const std::size_t i = ordered.background_falls - 1;
    throw InputError(
        background_source, 0,
        fmt::format("the background fractions are not in the same order as the "
                    "signal fractions (the event of line {} has background "
                    "fraction {} below {} of the event before it): both must "
                    "be cumulative fractions of the same observable",
                    ev.lines[i], number_text(ev.background[i]), number_text(ev.background[i - 1])));
  }
  return ev;
}

// The widest gap between neighbouring events, the ends of the range included.
double largest_empty_fraction(const std::vector<double>& f) {
  // Starting from 0 makes the stretch below the first event count as a gap. The events must be in
  // increasing order: 0.2, 0.3, 0.9 give gaps of 0.2, 0.1, 0.6 and, up to the end, 0.1, so the
  // result is 0.6.
  double widest = 0, previous = 0;
  for (double x : f) {
    widest = std::max(widest, x - previous);
    previous = x;
  }
  // Adds the stretch from the last event to 1. Without events previous is still 0 and the whole
  // range, 1, is returned.
  return std::max(widest, 1 - previous);
}

// The status word of a limit, as a curve point has it.
std::string_view status_word(const LimitFlags& flags) {
  // The order of the tests decides the word: a zero limit is reported as such even when further
  // flags are set beside it.
  if (flags.empty()) return analysis::kStatusOk;
  if (flags.has(LimitFlag::ZeroLimit)) return analysis::kStatusBackgroundExceedsData;
  return analysis::kStatusFlagged;
}

// The results for one confidence level: the limit itself and the two simpler limits shown beside
// it for comparison.
struct Row {
  double cl;
  LimitResult r;
  double poisson, empty;
};

// Runs the command in stages: check the options, read the events, load the tables, compute a row
// for each confidence level, then hand over the writers of the three formats. A bad option is thus
// reported before any input is consumed or table loaded.
void run_limit(const LimitOptions& o) {
  for (double cl : o.cls) check_cl(cl);
  check_min_width(o.min_width);
  if (o.threads < 1) throw UsageError("--threads 0: needs at least one thread");
  // The negated comparison refuses NaN along with negative values; infinity passes it and is
  // caught by isfinite. This must precede read_events, which tests the mean only against 0.
  if (!(o.background_mean >= 0) || !std::isfinite(o.background_mean)) {
    throw UsageError("--background-mean " + number_text(o.background_mean) +
                     ": the background mean must be a number >= 0");
  }
  // Comes before the reading, so that a clash between the output and an input stops the run early.
  // With --no-events an empty name stands in for the events file, since none is read.
  refuse_output_over_inputs(o.output, "-o",
                            {{o.no_events ? std::string() : o.file, "the events"},
                             {o.background_file, "the background fractions (--background-file)"}},
                            &o.tables);
  const Events ev = read_events(o);
  LimitRequest request;
  // The fields set here are shared by the requests of all confidence levels; the two loops below
  // change cl alone. They must be complete before tables_for is asked, as it is given the whole
  // request.
  request.min_width = o.min_width;
  request.fractions = ev.fractions;
  request.background_mean = o.background_mean;
  request.background_fractions = ev.background;
  request.threads = o.threads;
  // One limit a CL: the tables that these requests read, and no others.
  TableParts parts{};
  for (double cl : o.cls) {
    request.cl = cl;
    // Collects the union over the confidence levels, so one load serves them all.
    parts = parts | tables_for(request);
  }
  const LoadedTables tables = load_tables(o.tables, parts);
  // Goes to standard error, so that it does not mix with a JSON or CSV result on standard output.
  if (ev.sorted_for_user) {
    std::cerr << fmt::format(
        "uplim limit: the {} events of {} were not in increasing order; "
        "sorted them\n",
        ev.fractions.size(), source_name(o.file));
  }
  std::vector<Row> rows;
  // Signed, so that it can be compared with the interval indices, where n + 1 stands for the upper
  // end of the range.
  const auto n = static_cast<std::int64_t>(ev.fractions.size());
  // Depends on the events but not on the confidence level, so it is computed once for all rows.
  const double empty_fraction = largest_empty_fraction(ev.fractions);
  for (double cl : o.cls) {
    request.cl = cl;
    // Rows keep the order of --cl, and a level given twice yields two rows.
    rows.push_back({cl, upper_limit(tables.tables, request), poisson_upper_limit(n, cl),
                    empty_interval_limit(empty_fraction, cl)});
  }

  ResultText result;
  // This writer and the two below capture locals by reference, so result must not be used after
  // run_limit returns.
  result.json = [&] {
    nlohmann::ordered_json j;
    j["tables"] = tables_json(tables);
    j["source"] = o.no_events ? std::string("--no-events") : source_name(o.file);
    j["events"] = n;
    j["sorted_for_user"] = ev.sorted_for_user;
    j["min_width"] = o.min_width;
    j["background_mean"] = o.background_mean;
    j["largest_empty_fraction"] = empty_fraction;
    for (const Row& row : rows) {
      const LimitResult& r = row.r;
      nlohmann::ordered_json x;
      x["cl"] = row.cl;
      x["limit"] = r.limit;
      x["total_mean"] = r.total_mean;
      x["status"] = std::string(status_word(r.flags));
      x["iflag"] = r.flags.iflag();
      x["flags"] = flags_json(r.flags);
      x["m"] = r.m;
      x["interval_begin"] = r.interval_begin;
      x["interval_end"] = r.interval_end;
      x["lower_fraction"] = r.lower_fraction;
      x["upper_fraction"] = r.upper_fraction;
      x["width"] = r.width;
      x["cmax"] = r.cmax;
      x["threshold"] = r.threshold;
      x["further_roots"] = r.further_roots;
      x["evaluations"] = r.evaluations;
      x["first_estimate"] = r.first_estimate;
      x["poisson_limit"] = row.poisson;
      x["empty_interval_limit"] = row.empty;
      // The first push turns the still null member into an array; cls holds at least its default,
      // so the key is present.
      j["limits"].push_back(x);
    }
    return j;
  };
  result.csv = [&] {
    // The names must match the arguments of the format call below in number and order, 18 of each.
    // The settings of the run are repeated in each row, so that a row can be understood on its
    // own.
    std::string out =
        "cl,min_width,events,background_mean,limit,total_mean,iflag,flags,m,interval_begin,"
        "interval_end,lower_fraction,upper_fraction,width,cmax,threshold,poisson_limit,"
        "empty_interval_limit\n";
    for (const Row& row : rows) {
      const LimitResult& r = row.r;
      out += fmt::format(
          "{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", number_text(row.cl),
          number_text(o.min_width), n, number_text(o.background_mean), number_text(r.limit),
          number_text(r.total_mean), r.flags.iflag(), flag_list(r.flags), r.m, r.interval_begin,
          r.interval_end, number_text(r.lower_fraction), number_text(r.upper_fraction),
          number_text(r.width), number_text(r.cmax), number_text(r.threshold),
          number_text(row.poisson), number_text(row.empty));
    }
    return out;
  };
  result.summary = [&] {
    std::string out = fmt::format(
        "{} events from {}{}; smallest width {}{}\n", n,
        o.no_events ? std::string("--no-events") : source_name(o.file),
        ev.sorted_for_user ? " (sorted)" : "", number_text(o.min_width),
        o.background_mean != 0 ? "; known background mean " + number_text(o.background_mean) : "");
    out += fmt::format("tables: {}\n", tables.description());
    for (const Row& row : rows) {
      const LimitResult& r = row.r;
      // Tested first because the lines further down would describe an interval and levels that
      // such a result does not have.
      if (r.flags.has(LimitFlag::ZeroLimit)) {
        // The search stops at once: no interval, no level to show.
        out += fmt::format(
            "\nCL {}: no upper limit is set: the known background alone (mean {}) exceeds what "
            "was seen, {} event{} (limit 0)\n",
            number_text(row.cl), number_text(o.background_mean), n, n == 1 ? "" : "s");
        out += fmt::format("  status: Iflag {} ({})\n", r.flags.iflag(), flag_list(r.flags));
        // Skips the comparison with the Poisson and empty-interval limits as well.
        continue;
      }
      out +=
          fmt::format("\nCL {}: upper limit {:.4f} signal events\n", number_text(row.cl), r.limit);
      // The indices count the sorted events from 1, with 0 for the lower end and n + 1 for the
      // upper. With n = 3, a begin of 0 and an end of 2 read "between the lower end and event 2".
      if (n > 0 && r.interval_end > r.interval_begin) {
        out += fmt::format(
            "  deciding interval: fractions {:.4f} to {:.4f} (width {:.4f}), between {} and "
            "{}, holding m = {} events\n",
            r.lower_fraction, r.upper_fraction, r.width,
            r.interval_begin == 0 ? std::string("the lower end")
                                  : fmt::format("event {}", r.interval_begin),
            r.interval_end == n + 1 ? std::string("the upper end")
                                    : fmt::format("event {}", r.interval_end),
            r.m);
      }
      // For CL 0.9 the formula gives ln 10, about 2.3026.
      if (n == 0) {
        out += "  no events: the limit is ln(1 / (1 - CL)), no interval decides it\n";
      } else {
        out += fmt::format("  CMax {:.5f}, threshold {:.5f}\n", r.cmax, r.threshold);
      }
      out += fmt::format("  status: {}\n",
                         r.flags.empty()
                             ? std::string("ok")
                             : fmt::format("Iflag {} ({})", r.flags.iflag(), flag_list(r.flags)));
      // Spelled out because the flag's name in the status line does not say what it means for the
      // coverage.
      if (r.flags.has(LimitFlag::ThresholdExtrapolated)) {
        out +=
            "  the total mean lies above the largest mean at which the threshold table was "
            "simulated: its threshold is extrapolated and its coverage is not checked\n";
      }
      if (!r.further_roots.empty()) {
        std::string roots;
        for (double x : r.further_roots)
          roots += (roots.empty() ? "" : ", ") + fmt::format("{:.4f}", x);
        out += "  further roots: " + roots + "\n";
      }
      out += fmt::format(
          "  for comparison: Poisson limit for {} events {:.4f}; empty-interval "
          "limit {:.4f} (widest empty interval {:.4f} of the range)\n",
          n, row.poisson, row.empty, empty_fraction);
    }
    return out;
  };
  write_result(o.output, o.format, result, "uplim limit", tables);
}

}  // namespace

// Declares the subcommand and binds its options to a LimitOptions on the heap. The parser writes
// through references to these members after this function has returned, so they cannot be locals.
void add_limit_command(CLI::App& app) {
  auto o = std::make_shared<LimitOptions>();
  CLI::App* sub = app.add_subcommand("limit",
                                     "upper limit on the signal mean from events given "
                                     "as cumulative fractions of the signal");
  sub->add_option("file", o->file,
                  "events: one fraction a line, or CSV with a header (choose with --column); "
                  "- or none for standard input");
  sub->add_option("--column", o->column, "column of the events' fractions in a CSV file");
  sub->add_flag("--no-events", o->no_events, "the analysis saw no event (limit ln(1/(1 - CL)))");
  // The comma delimiter lets "0.9,0.95" fill the vector with two values, which replace the
  // default. The range is left to check_cl in run_limit.
  sub->add_option("--cl", o->cls, "confidence level(s), 0.8 to 0.995 (default 0.9)")
      ->delimiter(',')
      ->check(plain_number());
  sub->add_option("--min-width", o->min_width,
                  "smallest admissible interval width: 0, 0.01, 0.02, 0.05, 0.1, 0.2 or 0.5")
      ->check(plain_number());
  sub->add_option("--background-mean", o->background_mean,
                  "known background mean (needs the events' background fractions)")
      ->check(plain_number());
  sub->add_option("--background-column", o->background_column,
                  "column of the events' background fractions (in the events file, or in "
                  "--background-file)");
  sub->add_option("--background-file", o->background_file,
                  "file of the events' background fractions, in the events' order");
  // Unsigned, so 0 can still be given; run_limit refuses it.
  sub->add_option("--threads", o->threads,
                  "threads for the interval widths of a large set (from 8192 events); the "
                  "limit is the same for any number")
      ->default_str("1");
  add_output_options(sub, o->format, o->output);
  add_table_options(sub, o->tables);
  sub->footer(
      "Example:\n"
      "  printf '0.12\\n0.55\\n0.61\\n' | uplim limit --cl 0.9,0.95\n"
      "  uplim limit events.csv --column F --background-mean 2 --background-column G "
      "--format json");
  // The copy of the shared pointer in the callback keeps the options alive until the parser has
  // filled them and runs the command.
  sub->callback([o] { run_limit(*o); });
}

}  // namespace uplim::cli
