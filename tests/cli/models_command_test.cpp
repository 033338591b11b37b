// `uplim spectra`, and `uplim curve` and `uplim expected` straight from a WIMP
// model: the spectra file read back by `uplim curve --spectra` gives the
// model's own limits, units of exposure, the settings in the output, errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "run_program.hpp"

namespace uplim::cli {
namespace {

using ::testing::HasSubstr;
using testing::run;
using testing::Scratch;

const std::string kData = UPLIM_TEST_DATA_DIR;

// The data rows of a CSV text (comment lines and the header left out).
std::vector<std::vector<double>> csv_rows(const std::string& text, std::string* header) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header && header->empty()) {
      *header = line;
      continue;
    }
    std::vector<double> row;
    std::istringstream fields(line);
    std::string f;
    while (std::getline(fields, f, ',')) row.push_back(std::stod(f));
    rows.push_back(row);
  }
  return rows;
}

const std::vector<std::string> kModel = {"--target",    "xenon", "--masses",     "20,100",
                                         "--lab-speed", "250",   "--resolution", "0.3"};

TEST(UplimSpectra, WritesTheModelAsASpectraFileThatCurveReads) {
  Scratch scratch;
  const auto spectra = scratch.dir / "spectra.csv";
  std::vector<std::string> args = {"spectra", "--from",        "0",    "--to",
                                   "60",      "--step",        "0.05", "--no-progress",
                                   "-o",      spectra.string()};
  args.insert(args.end(), kModel.begin(), kModel.end());
  const auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = testing::read_file(spectra);
  for (const char* says :
       {"# rates in events per keV per kg per day", "xenon (Xe-124",
        "rho0 0.3 GeV/cm^3, v0 238 km/s, v_esc 544 km/s", "fixed lab speed 250 km/s",
        "0.3 sqrt(E) + 0 E keV", "largest estimated relative error of a rate"}) {
    EXPECT_THAT(text, HasSubstr(says));
  }
  std::string header;
  const auto rows = csv_rows(text, &header);
  EXPECT_EQ(header, "energy,m=20GeV,m=100GeV");
  ASSERT_EQ(rows.size(), 1201u);
  EXPECT_EQ(rows.back()[0], 60);
  // A light WIMP's spectrum falls faster; at 0 keV the resolution has
  // smeared half the recoils near threshold away.
  EXPECT_GT(rows[100][1] / rows[600][1], rows[100][2] / rows[600][2]);

  // The file, read back as tabulated spectra, gives the limits of the model
  // itself to the trapezoids' accuracy on this grid.
  const auto events = scratch.file("events.txt", "4.1\n7.7\n12.5\n21\n33\n");
  const auto from_file =
      run({"curve", "--events", events.string(), "--spectra", spectra.string(), "--window", "3,40",
           "--reference", "1e-45", "--exposure", "1 t*yr", "--format", "json", "--tables", kData});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  std::vector<std::string> direct_args = {
      "curve",       "--events", events.string(), "--window", "3,40", "--exposure",
      "1000 kg*day", "--format", "json",          "--tables", kData};
  direct_args.insert(direct_args.end(), kModel.begin(), kModel.end());
  const auto direct = run(direct_args);
  ASSERT_EQ(direct.status, 0) << direct.err;
  const auto a = nlohmann::json::parse(from_file.out), b = nlohmann::json::parse(direct.out);
  ASSERT_EQ(b["models"].size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto& p = a["models"][i];
    const auto& q = b["models"][i];
    EXPECT_EQ(p["model"], q["model"]);
    // 1 t yr is 365.25 times 1000 kg day.
    EXPECT_NEAR(p["mu_ref"].get<double>(), 365.25 * q["mu_ref"].get<double>(),
                1e-3 * p["mu_ref"].get<double>());
    EXPECT_NEAR(p["limit_reference"].get<double>(), q["limit_reference"].get<double>() / 365.25,
                2e-3 * p["limit_reference"].get<double>());
    EXPECT_DOUBLE_EQ(q["limit_reference"].get<double>(),
                     1e-45 * q["limit_events"].get<double>() / q["mu_ref"].get<double>());
    EXPECT_LE(q["integration_error"].get<double>(), 1e-6);
    EXPECT_TRUE(q["integration_converged"].get<bool>());
  }
  const auto& model = b["signal_model"];
  EXPECT_EQ(model["target"], "xenon");
  EXPECT_EQ(model["isotopes"].size(), 9u);
  EXPECT_EQ(model["masses_gev"], nlohmann::json::parse("[20, 100]"));
  EXPECT_EQ(model["lab_motion"]["lab_speed_km_s"], 250);
  EXPECT_EQ(model["exposure_kg_day"], 1000);
  EXPECT_EQ(b["reference"], 1e-45);
}

TEST(UplimCurve, SummaryNamesTheModelAndTheBandRunsFromIt) {
  Scratch scratch;
  const auto efficiency = scratch.file("eff.csv", "energy,efficiency\n0,0\n5,0.8\n100,0.8\n");
  const auto events = scratch.file("events.txt", "6\n9\n14\n");
  std::vector<std::string> args = {
      "curve",      "--events",     events.string(),     "--window",     "3,40",
      "--target",   "Ge",           "--masses",          "10:1000:3log", "--date",
      "2024-06-02", "--efficiency", efficiency.string(), "--threshold",  "2",
      "--exposure", "1 kg*yr",      "--tables",          kData};
  const auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* says : {"signal model: spin-independent WIMP-nucleus recoils in germanium",
                           "3 mass(es) from 10 to 1000 GeV", "Earth's velocity on 2024-06-02",
                           "threshold 2 keV", "largest estimated integration error", "m=100GeV"}) {
    EXPECT_THAT(r.out, HasSubstr(says));
  }
  const auto band = run({"expected", "--window", "3,40", "--target", "argon", "--masses", "50",
                         "--background", "flat", "--background-mean", "2", "--experiments", "40",
                         "--no-progress", "--tables", kData});
  ASSERT_EQ(band.status, 0) << band.err;
  EXPECT_THAT(band.out, HasSubstr("recoils in argon"));
  EXPECT_THAT(band.out, HasSubstr("averaged over the Earth's orbit"));
}

TEST(UplimCurve, RefusesBadModelOptions) {
  Scratch scratch;
  const auto events = scratch.file("events.txt", "6\n");
  const auto efficiency = scratch.file("eff.csv", "energy,efficiency\n5,0.5\n30,0.5\n");
  const struct {
    std::vector<std::string> extra;
    const char* says;
  } cases[] = {
      {{"--masses", "10"}, "--spectra FILE, or a model with --target"},
      {{"--target", "xenon"}, "--target needs --masses"},
      {{"--target", "xenon", "--masses", "10:5:3"}, "LO < HI"},
      {{"--target", "xenon", "--masses", "10,x"}, "'x' is not a number"},
      {{"--target", "unobtainium", "--masses", "10"}, "--target"},
      {{"--target", "xenon", "--masses", "10", "--exposure", "1 lb*day"}, "unknown mass unit"},
      {{"--target", "xenon", "--masses", "10", "--lab-speed", "250", "--date", "2024-01-01"},
       "exclude each other"},
      {{"--target", "xenon", "--masses", "10", "--date", "2024-13-01"}, "--date"},
      {{"--target", "xenon", "--masses", "10", "--v0", "-3"}, "v0"},
      {{"--target", "xenon", "--masses", "10", "--efficiency", efficiency.string()},
       "tabulated from 5 to 30 only"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"curve",    "--events", events.string(), "--window", "3,40",
                                     "--tables", kData};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(args);
    EXPECT_NE(r.status, 0) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  const auto spectra = run({"spectra", "--target", "xenon", "--masses", "10"});
  EXPECT_EQ(spectra.status, 2);
  EXPECT_THAT(spectra.err, HasSubstr("--energies"));
}

}  // namespace
}  // namespace uplim::cli
