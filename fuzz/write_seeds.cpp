// Writes the small seed files of fuzz/corpus/: valid table files of reduced
// size (the shipped tables are added as seeds by scripts/fuzz), a few
// formats with records, batch inputs and UpperLim argument bytes.
//
//     uplim-fuzz-seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table_fixtures.hpp"

namespace fs = std::filesystem;
using namespace uplim::testing;

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << text;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: uplim-fuzz-seeds CORPUS_FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];

  CMaxfFile cmaxf;
  put(root / "cmaxf_fuzz", "small", joined(cmaxf.lines()));
  cmaxf.large_mean_block = false;
  put(root / "cmaxf_fuzz", "no_large_mean_block", joined(cmaxf.lines()));

  CMaxfLowFile low;  // matches the fuzz target's CMaxf.txt: 2 CL points, 1 column
  low.ncl = 2;
  low.nif = 1;
  put(root / "cmaxflow_fuzz", "two_points", joined(low.lines()));
  low.blocks = 730;
  put(root / "cmaxflow_fuzz", "all_blocks", joined(low.lines()));

  YvsClfFile yvs;
  yvs.nf = 2;
  put(root / "y_vs_clf_fuzz", "two_rows", joined(yvs.lines()));

  CLtableFile cl;
  put(root / "cltable_fuzz", "small", joined(cl.lines()));
  CLtableNewFile cln;
  put(root / "cltablenew_fuzz", "small", joined(cln.lines()));

  YmintableFile ymin;
  put(root / "ymintable_fuzz", "small", joined(ymin.lines()));

  put(root / "records_fuzz", "table_values", "(10F9.5)\n  0.80000  0.80500  0.81000\n");
  put(root / "records_fuzz", "header",
      "(2F9.5,3I5,I9)\n -2.00000 12.00000    1  100 2000    12345\n");
  put(root / "records_fuzz", "result_line",
      "(D12.3,X,F7.3,2I4,F8.3)\n   0.461D+01  10.000   0   1   3.890\n");
  put(root / "records_fuzz", "long_exponent", "(1P,E40.32,E90.80)\n1.5 2.5\n");
  put(root / "records_fuzz", "list", "(I5)\n1 2, 3*4.5 ,, 2* / 7\n8 9\n");
  put(root / "records_fuzz", "message",
      "('ARGUMENT P =',1P,D15.8,' NOT IN RANGE',/,5X,5I12)\n1.5D0\n");

  put(root / "batch_fuzz", "examples", "1 10 1 0.5\n2.5,20,3.2,0.01\n1 30\n 2 0.99\n");
  put(root / "batch_fuzz", "ends", "1 1 1 0\n1 2 1 1\n1 3 0 0.5\n1 4 1 1e-5\n");

  // UpperLim: CL, If, N, background, sorted, then pairs of event values.
  put(root / "upper_lim_fuzz", "three_events",
      std::string(
          "\x41\x02\x03\x00\x01\x80\x10\x00\x80\x20\x00\x80\x80\x00\x80\x90\x00\x80\xf0\x00", 20));
  put(root / "upper_lim_fuzz", "background",
      std::string(
          "\x42\x03\x05\x01\x42\x01\x80\x10\x00\x80\x20\x00\x80\x40\x00\x80\x50\x00\x80\x80\x00"
          "\x80\x90\x00\x80\xa0\x00\x80\xb0\x00\x80\xd0\x00\x80\xe0\x00",
          35));
  return 0;
}
