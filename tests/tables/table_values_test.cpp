// Values that no table of their kind can hold are refused at load with the
// file, the line and the rule; values that the files may hold (zero
// thresholds, levels of 0 and 1, Cinf-based thresholds a little above 1) are
// kept. A folder with MANIFEST.txt has every listed file checked against its
// SHA-256.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "table_fixtures.hpp"
#include "uplim/faithful/table_storage.hpp"
#include "uplim/faithful/tables.hpp"
#include "uplim/sha256.hpp"

namespace {

namespace ut = uplim::testing;

bool failed_exit(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// Replaces `width` columns from `column` (0-based) of line `line` (0-based).
ut::LineEdit put(std::size_t line, std::size_t column, std::size_t width, std::string text) {
  return [=](ut::Lines& l) { l.at(line).replace(column, width, text); };
}

void load_all() {
  std::int64_t s;
  uplim::CMaxinf(0.9, 1, 5.0);
  uplim::y_vs_CLf(0.9, 0.5, s);
  uplim::ConfLev(0, 1.0, 2.0, s);
  uplim::ConfLevNew(0, 1.0, 2.0, s);
  uplim::Cinf(0.0, 0.5, s);
}

struct Impossible {
  const char* name;
  std::function<void(ut::TableSet&)> breaks;
  std::string diagnostic;  // a regular expression
};

TEST(TableValues, ImpossibleValuesAreRefusedWithFileLineAndRule) {
  const ut::TableSet plain;
  const int low5 = plain.cmaxflow.mean_line(5);  // 1-based
  const int new3 = plain.cmaxflownew.row_line(3);
  const int cmaxf1 = plain.cmaxf.mean_line(1);
  const Impossible cases[] = {
      {"threshold above 1 (the study's 0.93025 -> 1.93025)",
       [&](ut::TableSet& t) { t.cmaxflow.edit = put(low5, 0, 9, "  1.93025"); },
       "CMaxfLow\\.txt, line " + std::to_string(low5 + 1) +
           ": threshold 1\\.93025 \\(value 1 of the statement\\) is outside \\[0, 1\\]; a "
           "threshold of CMax is a confidence level"},
      {"negative threshold",
       [&](ut::TableSet& t) { t.cmaxflow.edit = put(low5, 9, 9, " -0.00001"); },
       "CMaxfLow\\.txt, line " + std::to_string(low5 + 1) + ": threshold -1e-05 \\(value 2 "},
      {"fine threshold above 1",
       [&](ut::TableSet& t) { t.cmaxflownew.edit = put(new3 - 1, 9, 9, "  1.00001"); },
       "CMaxflowNew\\.txt, line " + std::to_string(new3) +
           ": threshold 1\\.00001 \\(value 2 of the statement\\)"},
      {"large-mean threshold above 1.1",
       [&](ut::TableSet& t) { t.cmaxf.edit = put(cmaxf1, 0, 9, "  1.10001"); },
       "CMaxf\\.txt, line " + std::to_string(cmaxf1 + 1) +
           ": threshold 1\\.10001 .*outside \\[0, 1\\.1\\]"},
      {"coefficient A above 1.1",
       [&](ut::TableSet& t) {
         t.cmaxf.edit = [](ut::Lines& l) {
           for (std::size_t i = 0; i < l.size(); ++i) {
             if (l[i] == "    0.000") l[i + 1].replace(0, 9, "  1.20000");  // A(1,1)
           }
         };
       },
       "CMaxf\\.txt, line [0-9]+: large-mean coefficient A 1\\.2 "},
      {"level above 1", [](ut::TableSet& t) { t.cltable.edit = put(2, 168, 8, " 1.00001"); },
       "CLtable\\.txt, line 3: level 1\\.00001 \\(value 22 of the statement\\) is outside \\[0, "
       "1\\]; "
       "a confidence level lies from 0 to 1"},
      {"negative x", [](ut::TableSet& t) { t.cltable.edit = put(4, 0, 9, " -0.00100"); },
       "CLtable\\.txt, line 5: x value -0\\.001 .*an expected number of events is not negative"},
      {"fine level above 1",
       [](ut::TableSet& t) { t.cltablenew.edit = put(4, 27, 9, "  1.00001"); },
       "CLtableNew\\.txt, line 5: level 1\\.00001[0-9]* \\(value 44 of the statement\\)"},
      {"fine negative x", [](ut::TableSet& t) { t.cltablenew.edit = put(6, 0, 9, " -0.00100"); },
       "CLtableNew\\.txt, line 7: x value -0\\.001"},
      {"large-mean level above 1",
       [](ut::TableSet& t) { t.ymintable.edit = put(1, 9, 9, " 1.000001"); },
       "ymintable\\.txt, line 2: level 1\\.00000095 \\(value 2 of the statement\\)"},
      {"negative large-mean level",
       [](ut::TableSet& t) { t.ymintable.edit = put(2, 0, 9, "-0.000001"); },
       "ymintable\\.txt, line 3: level -9\\.99999997e-07 \\(value 11 of the statement\\)"},
  };
  for (const Impossible& c : cases) {
    ut::TempDir dir;
    ut::TableSet t;
    c.breaks(t);
    t.write();
    EXPECT_EXIT(load_all(), failed_exit, c.diagnostic) << c.name;
  }
}

TEST(TableValues, ValuesTheFilesMayHoldAreKept) {
  ut::TempDir dir;
  ut::TableSet t;
  // The low-mean table may hold zero thresholds, and thresholds of exactly 1;
  // Cinf-based thresholds may pass 1 a little; levels run from 0 to 1.
  t.cmaxflow.value = [](int k, int, double mu) { return mu < 2 ? 0.0 : k == 40 ? 1.0 : 0.9; };
  t.cmaxf.value = [](int, int, double) { return 1.05; };
  t.cmaxf.edit = [](ut::Lines& l) { l[3].replace(0, 9, "  1.10000"); };
  t.ymintable.value = [](int j, double, int, double) { return j < 10 ? 1.0 : 0.0; };
  t.write();
  load_all();
  EXPECT_EQ(uplim::table2[1][1][1], 0.0);
  EXPECT_EQ(uplim::table2[100][1][40], 1.0);
  EXPECT_EQ(uplim::cmaxinfcom.cmaxtab[1][1][1], 1.1);
  EXPECT_EQ(uplim::cinfcom.ctab[1][1], 1.0);
  EXPECT_EQ(uplim::cinfcom.ctab[1][50], 0.0);
}

const char* const kFiles[] = {"CMaxf.txt",   "CMaxfLow.txt",   "CMaxflowNew.txt", "y_vs_CLf.txt",
                              "CLtable.txt", "CLtableNew.txt", "ymintable.txt"};

void write_manifest(const std::vector<std::string>& files, const char* line_end = "\n") {
  std::ofstream out("MANIFEST.txt", std::ios::binary);
  out << "uplim-tablegen manifest" << line_end << line_end;
  for (const auto& f : files) out << "SHA256 (" << f << ") = " << uplim::sha256_file(f) << line_end;
}

// One character of a file changed after the manifest was written.
void damage(const char* file) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(40);
  f.put('7');
}

TEST(TableManifest, EveryListedFileIsCheckedAndAMismatchIsRefusedByName) {
  uplim::UseManifestDigest(uplim::sha256_hex);
  for (const char* file : kFiles) {
    ut::TempDir dir;
    ut::TableSet().write();
    write_manifest({std::begin(kFiles), std::end(kFiles)});
    damage(file);
    EXPECT_EXIT(load_all(), failed_exit,
                std::string("^") + file +
                    ": the file does not match MANIFEST\\.txt \\(SHA-256 [0-9a-f]{64}, "
                    "the manifest gives [0-9a-f]{64}\\)")
        << file;
  }
}

TEST(TableManifest, MatchingUnlistedOrSwitchedOffFilesLoad) {
  uplim::UseManifestDigest(uplim::sha256_hex);
  ut::TempDir dir;
  ut::TableSet().write();
  write_manifest({std::begin(kFiles), std::end(kFiles)}, "\r\n");
  EXPECT_EXIT((load_all(), std::exit(0)), ::testing::ExitedWithCode(0), "");
  // A file the manifest does not list is not checked.
  damage("CLtable.txt");
  write_manifest({"CMaxf.txt", "CMaxfLow.txt"});
  EXPECT_EXIT((load_all(), std::exit(0)), ::testing::ExitedWithCode(0), "");
  // Listed and changed (a line after the large-mean block, which the loader
  // does not read), with the check switched off.
  write_manifest({std::begin(kFiles), std::end(kFiles)});
  std::ofstream("CMaxf.txt", std::ios::app) << "a note after the tables\n";
  EXPECT_EXIT(load_all(), failed_exit, "CMaxf\\.txt: the file does not match");
  uplim::UseManifestCheck(false);
  load_all();
  EXPECT_EQ(uplim::cmaxinfcom.nmunew, 833);
}

}  // namespace

namespace {

// Not a table file: the load stops with the diagnostic naming it, at once
// (a FIFO without a writer, a size no layout needs) and never by running out
// of memory; a manifest with two checksums of one file stops it too.
TEST(TableFiles, WhatIsNoTableFileStopsTheLoadNamingIt) {
  uplim::UseManifestCheck(true);
  uplim::UseManifestDigest(uplim::sha256_hex);
  {
    ut::TempDir dir;
    ut::TableSet().write();
    std::filesystem::remove("CMaxflowNew.txt");
    ASSERT_EQ(::mkfifo("CMaxflowNew.txt", 0600), 0);
    EXPECT_EXIT(load_all(), failed_exit,
                "cannot read 'CMaxflowNew.txt': it is a FIFO, not a regular file");
  }
  {
    ut::TempDir dir;
    ut::TableSet().write();
    std::filesystem::resize_file("y_vs_CLf.txt", 1 << 30);  // sparse
    EXPECT_EXIT(load_all(), failed_exit,
                "cannot read 'y_vs_CLf.txt': 1073741824 bytes, more than the [0-9]+ that a file "
                "of its layout can take");
  }
  {
    ut::TempDir dir;
    ut::TableSet().write();
    write_manifest({"CMaxf.txt", "CLtable.txt", "CMaxf.txt"});
    EXPECT_EXIT(load_all(), failed_exit,
                "MANIFEST\\.txt, line 5: a second checksum of CMaxf\\.txt \\(the first is on line "
                "3\\)");
  }
}

}  // namespace
