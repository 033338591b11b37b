// The exclusion curve: for each signal model (a spectrum at a reference
// normalisation), the upper limit on the normalisation from one set of events.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uplim/analysis/events.hpp"
#include "uplim/analysis/spectrum.hpp"
#include "uplim/core/limit.hpp"
#include "uplim/core/table_set.hpp"

namespace uplim::analysis {

/// One signal model: its differential rate at the reference normalisation
/// (exposure included, efficiency not yet applied if one is given in the
/// settings), with a name and optionally a mass (NaN when it has none).
struct Model {
  std::string name;
  double mass = std::nan("");
  Spectrum spectrum;
};

/// Status words of a curve point.
inline constexpr std::string_view kStatusOk = "ok";            ///< limit with no flag set
inline constexpr std::string_view kStatusFlagged = "flagged";  ///< limit with flags; see them
inline constexpr std::string_view kStatusNoSensitivity = "no sensitivity";  ///< mu_ref = 0
/// Iflag 192: the known background alone is more than the events seen, and
/// no limit is set (the limit is 0).
inline constexpr std::string_view kStatusBackgroundExceedsData = "background exceeds data";

/// Settings shared by every model of a curve.
struct CurveSettings {
  double cl = 0.9;         ///< confidence level, 0.8 .. 0.995
  double min_width = 0.0;  ///< smallest admissible width, one of uplim::kMinWidths
  Window window;           ///< the energy window of the analysis
  /// The normalisation at which the spectra's rates are given (a cross
  /// section, a coupling, ...): limits in its units are reference * UL / mu_ref.
  double reference = 1.0;
  /// An efficiency curve in [0, 1] multiplied into every spectrum (see
  /// Spectrum::with_efficiency), or none.
  std::optional<Spectrum> efficiency;
  /// A window beyond a spectrum's or the efficiency's table: an error, or 0 there.
  OutsideTable outside_table = OutsideTable::error;
  /// A known background: the distribution in energy of the observed
  /// background events (efficiency included, as observed) and their expected
  /// count in the window. Each event's background fraction is the
  /// background's cumulative fraction on the window, and the limit is the
  /// method's with the background known (LimitRequest::background_mean).
  /// None, or a mean of 0: the background is unknown.
  std::optional<Spectrum> background;
  double background_mean = 0;
};

/// The result for one model.
struct CurvePoint {
  std::string model;
  double mass = std::nan("");
  double mu_ref = 0;                      ///< expected signal in the window at the reference
  bool sensitive = false;                 ///< mu_ref > 0; otherwise no limit exists
  std::string_view status;                ///< one of the kStatus words above
  LimitResult limit;                      ///< the core's result (meaningful when sensitive)
  double limit_events = std::nan("");     ///< limit on the expected signal count
  double limit_reference = std::nan("");  ///< reference * limit_events / mu_ref
  /// The deciding interval in energy (window ends where it reaches them).
  double interval_lower_energy = std::nan("");
  double interval_upper_energy = std::nan("");
  /// For a spectrum given by a rate function: the estimated error of mu_ref
  /// and of the events' fractions, as shares of mu_ref, and whether every
  /// integral met the function's accuracy. 0 and true for tables (exact).
  double integration_error = 0;
  bool integration_converged = true;
  /// The part of the window inside the spectrum's and the efficiency's
  /// tables: the window itself unless outside_table is zero.
  Window tabulated;
  bool zero_outside_table = false;  ///< the rate was taken as 0 on the rest of the window
};

struct Curve {
  EventSelection events;           ///< the events used and how many were dropped
  std::vector<CurvePoint> points;  ///< one per model, in the models' order
  /// For a known background given by a rate function: the estimated error of
  /// its integral on the window and of the events' background fractions, as
  /// shares of that integral, and whether every integral met its accuracy.
  /// 0 and true for a table or without a known background.
  double background_integration_error = 0;
  bool background_integration_converged = true;
};

/// The model's spectrum times the efficiency (if any); a SpectrumError names
/// the model.
Spectrum with_efficiency(const Model& model, const std::optional<Spectrum>& efficiency);

/// The model's spectrum times the efficiency (if any) on the window. With
/// OutsideTable::error, a spectrum or efficiency whose table does not cover
/// the window is a SpectrumError naming it, its range and the window; the
/// errors of WindowedSpectrum name the model too.
WindowedSpectrum windowed_model(const Model& model, const std::optional<Spectrum>& efficiency,
                                const Window& window, OutsideTable outside);

/// Throws SpectrumError naming the model unless reference / mu_ref is a
/// finite, normal number where mu_ref > 0, so that a limit in reference
/// units never overflows to infinity or underflows to 0.
void check_reference_scale(const Model& model, const WindowedSpectrum& windowed, double reference);

/// Called after each model with (models done, models in all).
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

/// The limit of one model on events already selected for the window.
///
///     auto events = uplim::analysis::select_events(energies, settings.window);
///     auto point = uplim::analysis::curve_point(tables, model, events.energies, settings);
CurvePoint curve_point(const TableSet& tables, const Model& model,
                       std::span<const double> sorted_energies, const CurveSettings& settings,
                       LimitWorkspace* workspace = nullptr);

/// The exclusion curve: the events are selected once (sorted, those outside
/// the window dropped and counted) and every model's limit is computed on
/// them. Throws SpectrumError for a bad window, spectrum, efficiency or
/// background spectrum (see windowed_model) and the core's InvalidArgument
/// subclasses for cl, min_width or the background mean.
///
///     uplim::analysis::CurveSettings settings;
///     settings.window = {1, 50};
///     settings.reference = 1e-45;  // cm^2
///     auto curve = uplim::analysis::exclusion_curve(tables, models, energies, settings);
///     for (const auto& p : curve.points) std::printf("%s %g\n", p.model.c_str(),
///     p.limit_reference);
Curve exclusion_curve(const TableSet& tables, std::span<const Model> models,
                      std::span<const double> event_energies, const CurveSettings& settings,
                      const ProgressCallback& progress = {});

}  // namespace uplim::analysis
