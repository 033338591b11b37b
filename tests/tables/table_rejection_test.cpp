// Broken table files are rejected at load with a diagnostic on standard
// error that names the file, the line and the broken rule, and a non-zero
// exit status. Each case runs in a child process (a death test), so every
// child loads its own files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "stop_capture.hpp"
#include "table_fixtures.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"

namespace {

namespace ut = uplim::testing;

// A regular expression that matches `text` literally.
std::string literal(const std::string& text) {
  // Each metacharacter gets a backslash, so file names and rules match only themselves: "A(1,1)"
  // becomes "A\(1,1\)" and the dot in "CMaxf.txt" no longer matches an arbitrary character.
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// "<file>, line <n>: " followed (anywhere on the line) by `rule`.
std::string diagnostic(const std::string& file, int line, const std::string& rule) {
  return literal(file + ", line " + std::to_string(line) + ": ") + ".*" + literal(rule);
}

// WEXITSTATUS is meaningful only after a normal exit, so WIFEXITED is tested first. A child killed
// by a signal therefore fails the case: crashing on a broken table does not count as rejecting it.
bool failed_exit(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// One way to break a table set. `breaks` changes the fixtures before they are written, and
// `expected` is evaluated on the same changed set, so line numbers it computes follow from the
// blocks, counts and means the case put there.
struct Case {
  const char* name;
  std::function<void(ut::TableSet&)> breaks;
  std::function<std::string(const ut::TableSet&)> expected;
};

// The load_ functions each make one ordinary call whose first use reads the table files; the
// returned value and status are dropped because only the load matters. This one reads CMaxf.txt,
// then CMaxfLow.txt, then CMaxflowNew.txt, an order the cases below rely on.
void load_thresholds() {
  uplim::CMaxinf(0.9, 1, 5.0);
}
void load_y_vs_clf() {
  std::int64_t s;
  uplim::y_vs_CLf(0.9, 0.5, s);
}
void load_cltable() {
  std::int64_t s;
  uplim::ConfLev(0, 1.0, 2.0, s);
}
void load_cltablenew() {
  std::int64_t s;
  uplim::ConfLevNew(0, 1.0, 2.0, s);
}
void load_ymintable() {
  std::int64_t s;
  uplim::Cinf(0.0, 0.5, s);
}

// Writes the files that `load` reads (valid except for what the case
// breaks) and expects the load to be rejected with the case's diagnostic.
void expect_rejections(const std::vector<Case>& cases, void (*load)(),
                       void (*write)(const ut::TableSet&)) {
  for (const Case& c : cases) {
    ut::TempDir dir;
    // This object must stay in place until the end of the iteration: an `edit` installed by a case
    // may hold a reference to it, and both the writing and the expected text use it afterwards.
    ut::TableSet t;
    c.breaks(t);
    write(t);
    // Only the child runs the load, so the table state of the test process stays as it was and the
    // next case starts from the same point.
    EXPECT_EXIT(load(), failed_exit, c.expected(t)) << c.name;
  }
}

void write_thresholds(const ut::TableSet& t) {
  t.cmaxf.write();
  t.cmaxflow.write();
  t.cmaxflownew.write();
}

TEST(TableRejection, CMaxf) {
  const std::vector<Case> cases = {
      {"ncl above 40", [](ut::TableSet& t) { t.cmaxf.ncl = 41; },
       [](auto&) { return diagnostic("CMaxf.txt", 1, "ncl = 41 is outside 2..40"); }},
      {"ncl below 2", [](ut::TableSet& t) { t.cmaxf.ncl = t.cmaxflow.ncl = 1; },
       [](auto&) { return diagnostic("CMaxf.txt", 1, "ncl = 1 is outside 2..40"); }},
      {"nif above 7", [](ut::TableSet& t) { t.cmaxf.nif = 8; },
       [](auto&) { return diagnostic("CMaxf.txt", 1, "nif = 8 is outside 1..7"); }},
      {"nif below 1", [](ut::TableSet& t) { t.cmaxf.nif = 0; },
       [](auto&) { return diagnostic("CMaxf.txt", 1, "nif = 0 is outside 1..7"); }},
      {"CL grid",
       [](ut::TableSet& t) {
         // Point 5 belongs at 0.795 + 0.005 * 5 = 0.82, so the shift gives the 0.821 named in the
         // diagnostic.
         t.cmaxf.cl = [](int k) { return ut::clval_grid(k) + (k == 5 ? 0.001 : 0); };
       },
       [](auto&) {
         return diagnostic("CMaxf.txt", 2,
                           "CL grid point 5 is 0.821; the grid must be CL = 0.795 + 0.005 k");
       }},
      {"means descend",
       [](ut::TableSet& t) {
         t.cmaxf.means = {60, 100, 90, 200, 500};
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(3),
                           "block 3 has mean 90 after 100; the means must ascend");
       }},
      {"equal means",
       [](ut::TableSet& t) {
         // Equality is rejected as well as descent: the means have to ascend strictly.
         t.cmaxf.means = {60, 100, 100, 200, 500};
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(3), "the means must ascend");
       }},
      {"negative mean",
       [](ut::TableSet& t) {
         // The list still ascends, so the sign of the first mean is the only rule broken.
         t.cmaxf.means = {-5, 100, 200, 300, 500};
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(1),
                           "block 1 has mean -5; means must be positive");
       }},
      {"51 blocks",
       [](ut::TableSet& t) {
         // Fifty ascending means, 60 to 550, make 50 regular blocks. The large-mean block that
         // follows them is the 51st, which is why the diagnostic points at mean_line(51) although
         // the list has no such entry.
         t.cmaxf.means.clear();
         for (int b = 1; b <= 50; ++b) t.cmaxf.means.push_back(50.0 + 10 * b);
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(51),
                           "more than 50 blocks (the large-mean block included)");
       }},
      {"3 regular blocks",
       [](ut::TableSet& t) {
         t.cmaxf.means = {60, 100, 200};
       },
       [](const ut::TableSet& t) {
         // With three regular blocks the large-mean block is in fourth place. Its 560 coefficients
         // stand ten to a line, so the mean line plus 56 is its last line: the shortage is
         // reported only once the whole block has been read.
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(4) + 56,
                           "only 3 regular blocks; at least 4 are required");
       }},
      {"regular block cut short",
       [](ut::TableSet& t) {
         // The lambda runs when the file is written, after `breaks` has returned. It captures a
         // reference to the set owned by expect_rejections, not to a local of this function. The
         // resize keeps the mean line of block 3 and the six lines after it, so the first absent
         // line is mean_line(3) + 7, inside column 2.
         t.cmaxf.edit = [&t](ut::Lines& l) { l.resize(t.cmaxf.mean_line(3) + 6); };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(3) + 7,
                           "the file ends early; expected 40 values of Ifmin column 2 of block 3");
       }},
      {"large-mean block cut short",
       [](ut::TableSet& t) { t.cmaxf.edit = [](ut::Lines& l) { l.resize(l.size() - 10); }; },
       [](const ut::TableSet& t) {
         // The default fixture has five regular blocks, so block 6 is the large-mean one. Dropping
         // ten lines of ten values leaves 460 coefficients on 46 lines after the mean, and reading
         // stops at the 47th.
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(6) + 47,
                           "the large-mean block ends after 460 of its 560 coefficients");
       }},
      {"A(1,1) zero",
       [](ut::TableSet& t) {
         // The other A coefficients stay nonzero, so the diagnostic can only come from the check
         // on A(1,1), on the first line after the block's mean.
         t.cmaxf.coef_a = [](int k, int j) { return k == 1 && j == 1 ? 0.0 : 0.9; };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxf.txt", t.cmaxf.mean_line(6) + 1,
                           "coefficient A(1,1) of the large-mean block is 0");
       }},
      {"not a number",
       [](ut::TableSet& t) { t.cmaxf.edit = [](ut::Lines& l) { l[4].replace(3, 5, "0.8x1"); }; },
       [](auto&) { return literal("CMaxf.txt, line 5"); }},
  };
  // CMaxf.txt is rejected before the other two files would be read.
  expect_rejections(cases, load_thresholds, [](const ut::TableSet& t) { t.cmaxf.write(); });
}

TEST(TableRejection, CMaxfLow) {
  const std::vector<Case> cases = {
      {"mean off the grid",
       [](ut::TableSet& t) {
         // The grid mean of block 100 is 4.075; the shift of 0.01 makes it 4.085.
         t.cmaxflow.mean = [](int b) { return ut::table2_mean(b) + (b == 100 ? 0.01 : 0); };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxfLow.txt", t.cmaxflow.mean_line(100),
                           "block 100 has mean 4.085; the grid requires 4.075");
       }},
      {"700 blocks", [](ut::TableSet& t) { t.cmaxflow.blocks = 700; },
       [](const ut::TableSet& t) {
         // The file ends cleanly between two blocks, so the line reported is the one where block
         // 701 would have begun.
         return diagnostic(
             "CMaxfLow.txt", t.cmaxflow.mean_line(701),
             "the file ends after 700 blocks; blocks 1 to 722 (means 1.6 to 54.5) must be present");
       }},
      {"731 blocks", [](ut::TableSet& t) { t.cmaxflow.blocks = 731; },
       [](const ut::TableSet& t) {
         // Blocks 1 to 722 are required and 730 is the limit, so 731 is the smallest count that
         // breaks the upper bound. The report comes at the mean line of the first surplus block.
         return diagnostic("CMaxfLow.txt", t.cmaxflow.mean_line(731), "more than 730 blocks");
       }},
      {"block cut short",
       [](ut::TableSet& t) { t.cmaxflow.edit = [](ut::Lines& l) { l.pop_back(); }; },
       [](const ut::TableSet& t) {
         // Block 722 is the last one the fixture writes, so the line before the would-be block 723
         // is exactly the one removed.
         return diagnostic(
             "CMaxfLow.txt", t.cmaxflow.mean_line(723) - 1,
             "the file ends early; expected 40 values of Ifmin column 7 of block 722");
       }},
  };
  // CMaxf.txt has to be present and valid, or the load would stop there first. CMaxflowNew.txt is
  // left out: a broken CMaxfLow.txt that slipped through would bring a diagnostic naming the other
  // file, and the case would fail.
  expect_rejections(cases, load_thresholds, [](const ut::TableSet& t) {
    t.cmaxf.write();
    t.cmaxflow.write();
  });
}

TEST(TableRejection, CMaxflowNew) {
  const std::vector<Case> cases = {
      {"CL grid",
       [](ut::TableSet& t) {
         // Point 33 belongs at 0.7975 + 0.0025 * 33 = 0.88, so the file holds 0.881.
         t.cmaxflownew.cl = [](int k) { return ut::clnew_grid(k) + (k == 33 ? 0.001 : 0); };
       },
       [](auto&) {
         return diagnostic("CMaxflowNew.txt", 4,
                           "CL grid point 33 is 0.881; the grid must be CL = 0.7975 + 0.0025 k");
       }},
      {"800 rows", [](ut::TableSet& t) { t.cmaxflownew.rows = 800; },
       [](const ut::TableSet& t) {
         return diagnostic(
             "CMaxflowNew.txt", t.cmaxflownew.row_line(801),
             "the file ends after 800 rows; rows 1 to 833 (means 1.6 to 12.0) must be present");
       }},
      {"841 rows", [](ut::TableSet& t) { t.cmaxflownew.rows = 841; },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxflowNew.txt", t.cmaxflownew.row_line(841), "more than 840 rows");
       }},
      {"row cut short",
       [](ut::TableSet& t) { t.cmaxflownew.edit = [](ut::Lines& l) { l.resize(l.size() - 3); }; },
       [](const ut::TableSet& t) {
         // The fixture ends with row 833, so its last line is row_line(834) - 1. With three lines
         // gone, the first absent one is row_line(834) - 3, still within that row.
         return diagnostic("CMaxflowNew.txt", t.cmaxflownew.row_line(834) - 3,
                           "the file ends inside row 833");
       }},
      {"row mean off the grid",
       [](ut::TableSet& t) {
         // The rows step by 0.0125 from 1.6, so row 500 belongs at 1.6 + 499 * 0.0125 = 7.8375.
         t.cmaxflownew.mean = [](int n) { return ut::cmaxnew_mean(n) + (n == 500 ? 0.001 : 0); };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CMaxflowNew.txt", t.cmaxflownew.row_line(500),
                           "row 500 has mean 7.8385; the grid requires 7.8375");
       }},
  };
  expect_rejections(cases, load_thresholds, write_thresholds);
}

TEST(TableRejection, YvsCLf) {
  const std::vector<Case> cases = {
      {"N above 100", [](ut::TableSet& t) { t.y_vs_clf.nf = 101; },
       [](auto&) { return diagnostic("y_vs_CLf.txt", 1, "N = 101 is outside 2..100"); }},
      {"N below 2", [](ut::TableSet& t) { t.y_vs_clf.nf = 1; },
       [](auto&) { return diagnostic("y_vs_CLf.txt", 1, "N = 1 is outside 2..100"); }},
      {"cut short", [](ut::TableSet& t) { t.y_vs_clf.edit = [](ut::Lines& l) { l.pop_back(); }; },
       [](const ut::TableSet& t) {
         return diagnostic("y_vs_CLf.txt", t.y_vs_clf.group_line(11) - 1,
                           "the file ends early; expected row group 10 of 10");
       }},
  };
  expect_rejections(cases, load_y_vs_clf, [](const ut::TableSet& t) { t.y_vs_clf.write(); });
}

// The line of the x values of m events in section i of a level table.
int values_line(const ut::LevelTableFile& f, int section_line, int i, int m, int per_line) {
  // The section header takes one line, and the values of each m start on a new line. The result is
  // the first line for `m`; a caller after a later value adds the further lines itself.
  int line = section_line + 1;
  // Rounds up to whole lines: with 10 per line, 13 values take (13 + 9) / 10 = 2 lines and 0
  // values take none. The max keeps a negative count from moving the line backwards.
  for (int mm = 0; mm < m; ++mm) line += (std::max(f.count_at(mm, i), 0) + per_line - 1) / per_line;
  return line;
}

TEST(TableRejection, CLtable) {
  const std::vector<Case> cases = {
      {"levels not increasing", [](ut::TableSet& t) { t.cltable.levels[5] = t.cltable.levels[4]; },
       [](auto&) {
         // levels[5] is level 6, now a copy of level 5, so the check has to refuse equal
         // neighbours too.
         return diagnostic("CLtable.txt", 3,
                           "level 6 is 0.3 after 0.3; the levels must increase strictly");
       }},
      {"mean off the grid",
       [](ut::TableSet& t) {
         // Section 7 belongs at e^0.6 = 1.8221188; one per cent more is 1.84034.
         t.cltable.mean = [](int i) { return std::exp((i - 1) / 10.0) * (i == 7 ? 1.01 : 1); };
       },
       [](const ut::TableSet& t) {
         return diagnostic(
             "CLtable.txt", t.cltable.section_line(7),
             "section 7 has mean 1.84034; the grid requires e^((i-1)/10) = 1.8221188");
       }},
      {"last mean above e^4",
       [](ut::TableSet& t) {
         // 54.6 lies only about 0.002 above e^4 = 54.59815. The expected text is that of the upper
         // limit, not of the grid, so such a small excess has to be caught by its own check.
         t.cltable.mean = [](int i) { return i == 41 ? 54.6 : std::exp((i - 1) / 10.0); };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CLtable.txt", t.cltable.section_line(41),
                           "the last grid mean 54.6 exceeds e^4");
       }},
      {"23 levels",
       [](ut::TableSet& t) {
         const ut::CLtableFile plain;
         // `plain` is captured by value because this function has returned by the time the table
         // is written.
         t.cltable.count = [plain](int m, int i, double mu) {
           return m == 3 && i == 5 ? 23 : plain.default_count(m, mu);
         };
         // Replaces the default x values so that they still increase strictly and stay below mu
         // for k = 23 (23/30 of mu). The count is then the only rule broken.
         t.cltable.x = [](int, int k, int, double mu) { return mu * k / 30; };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CLtable.txt", t.cltable.section_line(5),
                           "section 5: 23 levels for m = 3, at most 22");
       }},
      {"x not increasing",
       [](ut::TableSet& t) {
         const ut::CLtableFile plain;
         t.cltable.x = [plain](int m, int k, int i, double mu) {
           // Value 4 repeats value 3. At most 22 values are allowed per m and 22 fit on a line, so
           // the offending value is on the first line for m = 1.
           return plain.default_x(m, m == 1 && i == 9 && k == 4 ? 3 : k, mu);
         };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CLtable.txt",
                           values_line(t.cltable, t.cltable.section_line(9), 9, 1, 22),
                           "section 9, m = 1: x value 4 is");
       }},
      {"cut short", [](ut::TableSet& t) { t.cltable.edit = [](ut::Lines& l) { l.pop_back(); }; },
       [](const ut::TableSet& t) {
         // The number of the removed line is the line count of the whole file, so the copy has its
         // `edit` cleared before the lines are counted.
         ut::CLtableFile complete = t.cltable;
         complete.edit = nullptr;
         return diagnostic("CLtable.txt", int(complete.lines().size()),
                           "the file ends early; expected");
       }},
  };
  expect_rejections(cases, load_cltable, [](const ut::TableSet& t) { t.cltable.write(); });
}

TEST(TableRejection, CLtableNew) {
  const std::vector<Case> cases = {
      {"levels not increasing", [](ut::TableSet& t) { t.cltablenew.levels[25] = 0.5; },
       [](auto&) {
         // 0.920000017 is 0.92 in single precision, the form in which this table is read;
         // CLtable.txt above reports its levels as plain decimals.
         return diagnostic("CLtableNew.txt", 3,
                           "level 26 is 0.5 after 0.920000017; the levels must increase strictly");
       }},
      {"mean off the grid",
       [](ut::TableSet& t) {
         t.cltablenew.mean = [](int i) { return std::exp((i - 1) / 20.0) * (i == 30 ? 0.999 : 1); };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CLtableNew.txt", t.cltablenew.section_line(30), "section 30 has mean");
       }},
      {"last mean above e^2.5",
       [](ut::TableSet& t) {
         // e^2.5 is about 12.18249, so 12.183 exceeds it by 0.0005. The diagnostic shows the
         // single-precision value, 12.1829996.
         t.cltablenew.mean = [](int i) { return i == 51 ? 12.183 : std::exp((i - 1) / 20.0); };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CLtableNew.txt", t.cltablenew.section_line(51),
                           "the last grid mean 12.1829996 exceeds e^2.5");
       }},
      {"45 levels",
       [](ut::TableSet& t) {
         const ut::CLtableNewFile plain;
         t.cltablenew.count = [plain](int m, int i, double mu) {
           return m == 0 && i == 40 ? 45 : plain.default_count(m, mu);
         };
         // As for CLtable, the values stay increasing and below mu up to k = 45 (0.9 mu), leaving
         // only the count wrong.
         t.cltablenew.x = [](int, int k, int, double mu) { return mu * k / 50; };
       },
       [](const ut::TableSet& t) {
         return diagnostic("CLtableNew.txt", t.cltablenew.section_line(40),
                           "section 40: 45 levels for m = 0, at most 44");
       }},
      {"x not increasing",
       [](ut::TableSet& t) {
         const ut::CLtableNewFile plain;
         t.cltablenew.x = [plain](int m, int k, int i, double mu) {
           return plain.default_x(m, m == 2 && i == 44 && k == 13 ? 12 : k, mu);
         };
       },
       [](const ut::TableSet& t) {
         // Ten values stand on a line here, so value 13 is on the second line for m = 2, hence the
         // added 1.
         return diagnostic("CLtableNew.txt",
                           values_line(t.cltablenew, t.cltablenew.section_line(44), 44, 2, 10) + 1,
                           "section 44, m = 2: x value 13 is");
       }},
      {"cut short", [](ut::TableSet& t) { t.cltablenew.edit = [](ut::Lines& l) { l.pop_back(); }; },
       [](const ut::TableSet& t) {
         ut::CLtableNewFile complete = t.cltablenew;
         complete.edit = nullptr;
         return diagnostic("CLtableNew.txt", int(complete.lines().size()),
                           "the file ends early; expected");
       }},
  };
  expect_rejections(cases, load_cltablenew, [](const ut::TableSet& t) { t.cltablenew.write(); });
}

TEST(TableRejection, Ymintable) {
  // The size cases lie one step outside their ranges, and the yhigh case uses equality, so each
  // limit is tested at its edge.
  const std::vector<Case> cases = {
      {"nf above 100", [](ut::TableSet& t) { t.ymintable.nf = 101; },
       [](auto&) { return diagnostic("ymintable.txt", 1, "nf = 101 is outside 2..100"); }},
      {"nf below 2", [](ut::TableSet& t) { t.ymintable.nf = 1; },
       [](auto&) { return diagnostic("ymintable.txt", 1, "nf = 1 is outside 2..100"); }},
      {"ny above 2000", [](ut::TableSet& t) { t.ymintable.ny = 2001; },
       [](auto&) { return diagnostic("ymintable.txt", 1, "ny = 2001 is outside 2..2000"); }},
      {"ny below 2", [](ut::TableSet& t) { t.ymintable.ny = 1; },
       [](auto&) { return diagnostic("ymintable.txt", 1, "ny = 1 is outside 2..2000"); }},
      {"yhigh at ylow", [](ut::TableSet& t) { t.ymintable.yhigh = t.ymintable.ylow; },
       [](auto&) { return diagnostic("ymintable.txt", 1, "yhigh = -6 is not above ylow = -6"); }},
      {"cut short", [](ut::TableSet& t) { t.ymintable.edit = [](ut::Lines& l) { l.pop_back(); }; },
       [](const ut::TableSet& t) {
         // The fixture has 10 rows, so the line before the would-be row 11 is the one removed.
         return diagnostic("ymintable.txt", t.ymintable.row_line(11) - 1,
                           "the file ends early; expected row 10 of 10 (50 levels)");
       }},
  };
  expect_rejections(cases, load_ymintable, [](const ut::TableSet& t) { t.ymintable.write(); });
}

TEST(TableRejection, MissingFileNamesTheFileAndTheWorkingDirectory) {
  struct Missing {
    const char* file;
    void (*load)();
    // Writes the files that the load reads before the absent one; without them the diagnostic
    // would name an earlier file.
    void (*write_others)(const ut::TableSet&);
  };
  const auto nothing = [](const ut::TableSet&) {};
  for (Missing m :
       {Missing{"CMaxf.txt", load_thresholds, nothing},
        Missing{"CMaxfLow.txt", load_thresholds, [](const ut::TableSet& t) { t.cmaxf.write(); }},
        Missing{"CMaxflowNew.txt", load_thresholds,
                [](const ut::TableSet& t) {
                  t.cmaxf.write();
                  t.cmaxflow.write();
                }},
        Missing{"y_vs_CLf.txt", load_y_vs_clf, nothing},
        Missing{"CLtable.txt", load_cltable, nothing},
        Missing{"CLtableNew.txt", load_cltablenew, nothing},
        Missing{"ymintable.txt", load_ymintable, nothing}}) {
    ut::TempDir dir;
    m.write_others(ut::TableSet());
    // There is no line to report for a file that cannot be opened, so the pattern is built without
    // diagnostic(): the file name, then the directory the load looked in.
    EXPECT_EXIT(m.load(), failed_exit, literal(m.file) + ".*" + literal(dir.path())) << m.file;
  }
}

// An embedding program whose stop handler throws gets back control with the
// table half read; the next call must read it again rather than use it.
TEST(TableRejection, AbandonedLoadIsRepeatedByTheNextCall) {
  ut::TempDir dir;
  ut::CLtableFile broken;
  const ut::CLtableFile plain;
  broken.count = [plain](int m, int i, double mu) {
    // Thirty levels exceed the limit of 22, but only in section 20, so the load is abandoned after
    // the sections before it have been read.
    return m == 0 && i == 20 ? 30 : plain.default_count(m, mu);
  };
  broken.x = [](int, int k, int, double mu) { return mu * k / 40; };
  broken.write();
  // Runs in this process rather than in a child, because the state left behind by the abandoned
  // load is what the rest of the test examines.
  ut::StopResult r = ut::run_until_stop([] { load_cltable(); });
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.diagnostic.find("CLtable.txt, line " + std::to_string(broken.section_line(20))),
            std::string::npos)
      << r.diagnostic;
  // The flag may be cleared only when a load has completed. Cleared earlier, it would make the
  // next call interpolate in a half-filled table.
  EXPECT_TRUE(uplim::conflev_state.first);

  ut::CLtableFile().write();
  std::int64_t status = -1;
  // The mean 54 lies between sections 40 (e^3.9, about 49.4) and 41 (e^4), beyond the section
  // where the first load stopped. Status 0 therefore needs levels that only a full second read
  // supplies.
  uplim::ConfLev(0, 2.0, 54.0, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(uplim::conflev_state.first);
  // Section 20 now has its regular count instead of the rejected 30, and the last mean is in
  // place. The tolerance below allows for the five decimals of the file.
  EXPECT_EQ(uplim::cltab.nlev[20][0], plain.default_count(0, plain.mean(20)));
  EXPECT_NEAR(uplim::cltab.mutab[41], std::exp(4.0), 1e-5);
}

}  // namespace
