// `uplim spectra`, and `uplim curve` and `uplim expected` straight from a WIMP
// model: the spectra file read back by `uplim curve --spectra` gives the
// model's own limits, units of exposure, the settings in the output, errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(UplimCurve, AWimpBackgroundIsTheModelsOwnSpectrum) {
  // --background wimp:6 is the observed spectrum of a 6 GeV WIMP through the
  // same detector (a stand-in for a neutrino floor): the same limits as
  // that spectrum written by `uplim spectra` on a fine grid and read back as
  // a table (trapezoids, to their accuracy on the grid).
  Scratch scratch;
  const auto spectra = scratch.dir / "background.csv";
  std::vector<std::string> write = {"spectra",
                                    "--from",
                                    "0",
                                    "--to",
                                    "60",
                                    "--step",
                                    "0.02",
                                    "--no-progress",
                                    "-o",
                                    spectra.string(),
                                    "--masses",
                                    "6",
                                    "--target",
                                    "xenon",
                                    "--lab-speed",
                                    "250",
                                    "--resolution",
                                    "0.3"};
  ASSERT_EQ(run(write).status, 0);
  const auto events = scratch.file("events.txt", "3.2\n3.9\n5.5\n12.5\n21\n");
  std::vector<std::string> args = {
      "curve",    "--events", events.string(),     "--window", "3,40",
      "--format", "json",     "--background-mean", "2",        "--tables",
      kData};
  args.insert(args.end(), kModel.begin(), kModel.end());
  auto as_model = args, as_file = args;
  as_model.insert(as_model.end(), {"--background", "wimp:6"});
  as_file.insert(as_file.end(), {"--background", spectra.string()});
  const auto m = run(as_model), f = run(as_file);
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_EQ(f.status, 0) << f.err;
  const auto a = nlohmann::json::parse(m.out), b = nlohmann::json::parse(f.out);
  for (int i = 0; i < 2; ++i) {
    const double x = a["models"][i]["limit_events"].get<double>();
    EXPECT_NEAR(x, b["models"][i]["limit_events"].get<double>(), 1e-3 * x) << i;
  }
  const auto& background = a["background"];
  EXPECT_EQ(background["spectrum"], "wimp:6");
  EXPECT_THAT(background["description"].get<std::string>(), HasSubstr("WIMP mass 6 GeV"));
  EXPECT_LE(background["integration_error"].get<double>(), 1e-6);
  EXPECT_TRUE(background["integration_converged"].get<bool>());
  EXPECT_FALSE(b["background"].contains("integration_error"));  // a table is exact
  as_model[std::find(as_model.begin(), as_model.end(), "json") - as_model.begin()] = "summary";
  const auto summary = run(as_model);
  EXPECT_THAT(summary.out, HasSubstr("spectrum the recoil spectrum of a WIMP of 6 GeV"));
  EXPECT_THAT(summary.out, HasSubstr("background: largest estimated integration error"));

  // Without a model of its own there is no WIMP to take the spectrum of.
  const auto plain = scratch.file("flat.csv", "energy,rate\n0,1\n50,1\n");
  const auto refused =
      run({"curve", "--events", events.string(), "--window", "3,40", "--spectra", plain.string(),
           "--background", "wimp:6", "--background-mean", "2", "--tables", kData});
  EXPECT_NE(refused.status, 0);
  EXPECT_THAT(refused.err, HasSubstr("needs the signal's model (--target and --masses)"));
}

TEST(UplimExpected, StatesTheIntegrationErrorOfModelsAndBackground) {
  // The band of a model states the largest estimated error of its integrals
  // (mu_ref and the fractions of every event drawn) in JSON, CSV and
  // summary; shards merged give the same figures as one run.
  Scratch scratch;
  std::vector<std::string> args = {"expected",
                                   "--window",
                                   "3,40",
                                   "--background",
                                   "wimp:6",
                                   "--background-mean",
                                   "3",
                                   "--known-background",
                                   "--experiments",
                                   "60",
                                   "--no-progress",
                                   "--tables",
                                   kData};
  args.insert(args.end(), kModel.begin(), kModel.end());
  auto json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const auto r = run(json_args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  for (const auto& m : j["models"]) {
    EXPECT_GT(m["integration_error"].get<double>(), 0);
    EXPECT_LE(m["integration_error"].get<double>(), 1e-6);
    EXPECT_TRUE(m["integration_converged"].get<bool>());
  }
  EXPECT_GT(j["background_integration_error"].get<double>(), 0);
  EXPECT_LE(j["background_integration_error"].get<double>(), 1e-6);

  std::vector<std::string> parts = {"merge"};
  for (int k = 0; k < 3; ++k) {
    auto shard = args;
    const auto out = scratch.dir / ("part-" + std::to_string(k) + ".json");
    shard.insert(shard.end(), {"--shard", std::to_string(k) + "/3", "-o", out.string()});
    ASSERT_EQ(run(shard).status, 0);
    parts.push_back(out.string());
  }
  auto merged_args = parts;
  merged_args.insert(merged_args.end(), {"--format", "json"});
  const auto merged = nlohmann::json::parse(run(merged_args).out);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(merged["models"][i]["integration_error"], j["models"][i]["integration_error"]);
  }
  EXPECT_EQ(merged["background_integration_error"], j["background_integration_error"]);

  auto csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const std::string csv = run(csv_args).out;
  EXPECT_THAT(csv.substr(0, csv.find('\n')),
              ::testing::EndsWith(",integration_error,integration_converged"));
  EXPECT_THAT(csv, HasSubstr(",true\n"));
  const auto summary = run(args);
  EXPECT_THAT(summary.out, HasSubstr("largest estimated integration error"));
  EXPECT_THAT(summary.out, HasSubstr("background: largest estimated integration error"));
  EXPECT_THAT(summary.out, HasSubstr("(background mean 3, spectrum wimp:6, known to the analysis"));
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
