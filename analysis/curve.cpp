/*
 * Turns signal models and event energies into upper limits, one curve point per model. A model's
 * spectrum is multiplied by the optional efficiency, confined to the window and checked against
 * the reference scale; the events then become fractions of that spectrum, from which upper_limit
 * gives a limit in events, rescaled at the end to reference units. The known background depends on
 * the settings and the events but not on the model, so a curve computes its fractions once and
 * shares them among its points.
 */
#include "uplim/analysis/curve.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "number_text.hpp"
#include "uplim/core/errors.hpp"

namespace uplim::analysis {

namespace {

// The energy of an end point of the deciding interval: index 0 and N + 1 are
// the window's ends, 1..N the events.
double end_energy(std::int64_t index, std::span<const double> energies, const Window& window) {
  // The shift by one is there because event ranks start at 1: with events at 5, 7 and 9, index 2
  // gives 7 and index 4 gives the window's upper end.
  if (index <= 0) return window.lo;
  if (index > static_cast<std::int64_t>(energies.size())) return window.hi;
  return energies[static_cast<std::size_t>(index - 1)];
}

using detail::number;

std::string scale_message(const std::string& model, double reference, double mu_ref) {
  return "model '" + model + "': reference / mu_ref = " + number(reference) + " / " +
         number(mu_ref) +
         " puts the limit in reference units outside the finite, normal doubles: give the rates "
         "or the reference in other units";
}

}  // namespace

Spectrum with_efficiency(const Model& model, const std::optional<Spectrum>& efficiency) {
  if (!efficiency) return model.spectrum;
  try {
    return model.spectrum.with_efficiency(*efficiency);
  } catch (const SpectrumError& e) {
    // The name is added so that an error in a curve of many models says which one failed.
    throw SpectrumError("model '" + model.name + "' times the efficiency: " + e.what());
  }
}

WindowedSpectrum windowed_model(const Model& model, const std::optional<Spectrum>& efficiency,
                                const Window& window, OutsideTable outside) {
  window.check();
  if (outside == OutsideTable::error) {
    // Both factors are checked before they are multiplied, so the message names the table that
    // falls short of the window.
    check_covers(model.spectrum, window, "model '" + model.name + "'");
    if (efficiency) check_covers(*efficiency, window, "the efficiency");
  }
  const Spectrum spectrum = with_efficiency(model, efficiency);
  // with_efficiency stays outside this try because its errors already carry the model's name and
  // would get it twice.
  try {
    return WindowedSpectrum(spectrum, window, outside);
  } catch (const SpectrumError& e) {
    throw SpectrumError("model '" + model.name + "': " + e.what());
  }
}

// Tests reference / mu, the factor from events to reference units, before any limit is computed.
// It must be a finite, normal, positive double: a reference of 1e-300 with mu = 1e10 gives 1e-310,
// which is subnormal and refused. The negated comparison refuses NaN too. A model without
// sensitivity passes, since it gets no limit to convert.
void check_reference_scale(const Model& model, const WindowedSpectrum& windowed, double reference) {
  if (!windowed.sensitive()) return;
  const double scale = reference / windowed.mu();
  if (!std::isfinite(scale) || !(scale >= std::numeric_limits<double>::min())) {
    throw SpectrumError(scale_message(model.name, reference, windowed.mu()));
  }
}

namespace {

// The events' fractions of a known background with the estimated error of
// their integrals.
struct BackgroundFractions {
  std::vector<double> fractions;  // empty without a known background
  double integration_error = 0;
  // Stays true without a background, where there is nothing to integrate.
  bool integration_converged = true;
};

// The events' fractions of the known background, or a SpectrumError /
// InvalidBackground for a background that cannot be used.
BackgroundFractions background_fractions(const CurveSettings& settings,
                                         std::span<const double> sorted_energies) {
  if (!(settings.background_mean >= 0) || !std::isfinite(settings.background_mean)) {
    throw InvalidBackground("background mean must be a finite number >= 0",
                            settings.background_mean);
  }
  // A zero mean returns before the spectrum is looked at, so a spectrum set alongside it has no
  // effect and the fractions stay empty.
  if (settings.background_mean == 0) return {};
  if (!settings.background) {
    throw InvalidBackground("a known background mean needs the background's spectrum",
                            settings.background_mean);
  }
  if (settings.outside_table == OutsideTable::error) {
    check_covers(*settings.background, settings.window, "the background spectrum");
  }
  // The error setting has been enforced by check_covers just above, so the window can be built
  // with zero outside the table for every setting.
  const WindowedSpectrum background(*settings.background, settings.window, OutsideTable::zero);
  if (!background.sensitive()) {
    throw SpectrumError("the background spectrum is zero on the window, but its mean is not");
  }
  BackgroundFractions out;
  out.fractions.resize(sorted_energies.size());
  event_fractions(background, sorted_energies, out.fractions);
  // Read after event_fractions, so that the estimate takes in the integrals made for the
  // fractions.
  out.integration_error = background.integration_error();
  out.integration_converged = background.integration_converged();
  return out;
}

// Computes one model's point from background fractions prepared by the caller, which must be in
// the order of sorted_energies, or empty without a known background. The workspace may be null;
// upper_limit then runs without one.
CurvePoint point_of(const TableSet& tables, const Model& model,
                    std::span<const double> sorted_energies,
                    std::span<const double> background_fractions, const CurveSettings& settings,
                    LimitWorkspace* workspace) {
  CurvePoint point;
  point.model = model.name;
  point.mass = model.mass;
  const WindowedSpectrum windowed =
      windowed_model(model, settings.efficiency, settings.window, settings.outside_table);
  point.tabulated = windowed.tabulated();
  point.zero_outside_table = windowed.zero_outside_table();
  check_reference_scale(model, windowed, settings.reference);
  point.mu_ref = windowed.mu();
  point.sensitive = windowed.sensitive();
  point.integration_error = windowed.integration_error();
  point.integration_converged = windowed.integration_converged();
  // The point keeps its mu_ref and integration fields but no limit; returning here also avoids
  // dividing by mu_ref further down.
  if (!point.sensitive) {
    point.status = kStatusNoSensitivity;
    return point;
  }
  std::vector<double> fractions(sorted_energies.size());
  event_fractions(windowed, sorted_energies, fractions);
  point.integration_error = windowed.integration_error();
  point.integration_converged = windowed.integration_converged();
  LimitRequest request;
  request.cl = settings.cl;
  request.min_width = settings.min_width;
  request.fractions = fractions;
  request.background_mean = settings.background_mean;
  request.background_fractions = background_fractions;
  point.limit = workspace ? upper_limit(tables, request, *workspace) : upper_limit(tables, request);
  point.limit_events = point.limit.limit;
  // With a reference of 2, a limit of 3 events and mu_ref = 6 the limit is 2 * 3 / 6 = 1 in
  // reference units.
  point.limit_reference = settings.reference * point.limit_events / point.mu_ref;
  // A limit of 0 (a known background beyond the data) stays 0; any other
  // must not overflow or vanish in reference units.
  const double magnitude = std::fabs(point.limit_reference);
  // Needed on top of check_reference_scale, which saw the factor alone: a factor of 1e308 passes
  // there, but times a limit of 3 events it overflows.
  if (point.limit_events != 0 &&
      (!std::isfinite(magnitude) || !(magnitude >= std::numeric_limits<double>::min()))) {
    throw SpectrumError(scale_message(model.name, settings.reference, point.mu_ref));
  }
  // ZeroLimit takes precedence over other flags raised with it; kStatusFlagged is left for the
  // rest.
  point.status = point.limit.flags.empty()                     ? kStatusOk
                 : point.limit.flags.has(LimitFlag::ZeroLimit) ? kStatusBackgroundExceedsData
                                                               : kStatusFlagged;
  const auto n = static_cast<std::int64_t>(sorted_energies.size());
  // An empty interval in data with events leaves both energies at their defaults. Without events
  // the upper end is set to window.hi directly, because an end index of 0 would be read as
  // window.lo.
  if (n == 0 || point.limit.interval_end > point.limit.interval_begin) {
    point.interval_lower_energy =
        end_energy(point.limit.interval_begin, sorted_energies, settings.window);
    point.interval_upper_energy =
        n == 0 ? settings.window.hi
               : end_energy(point.limit.interval_end, sorted_energies, settings.window);
  }
  return point;
}

}  // namespace

// The energies are taken as they are, neither sorted nor cut to the window here. The background
// fractions are recomputed on each call, so exclusion_curve is the cheaper way to many models.
CurvePoint curve_point(const TableSet& tables, const Model& model,
                       std::span<const double> sorted_energies, const CurveSettings& settings,
                       LimitWorkspace* workspace) {
  const BackgroundFractions background = background_fractions(settings, sorted_energies);
  return point_of(tables, model, sorted_energies, background.fractions, settings, workspace);
}

// Points come out in the order of the models, and one workspace serves them all in turn. An
// exception from a model or from the progress callback ends the whole curve; no partial result is
// returned.
Curve exclusion_curve(const TableSet& tables, std::span<const Model> models,
                      std::span<const double> event_energies, const CurveSettings& settings,
                      const ProgressCallback& progress) {
  Curve curve;
  curve.events = select_events(event_energies, settings.window);
  curve.points.reserve(models.size());
  // Uses the selected events, not the raw input, so that these fractions line up with the ones
  // point_of computes for the signal.
  const BackgroundFractions background = background_fractions(settings, curve.events.energies);
  curve.background_integration_error = background.integration_error;
  curve.background_integration_converged = background.integration_converged;
  LimitWorkspace workspace;
  for (std::size_t i = 0; i < models.size(); ++i) {
    curve.points.push_back(point_of(tables, models[i], curve.events.energies, background.fractions,
                                    settings, &workspace));
    if (progress) progress(i + 1, models.size());
  }
  return curve;
}

}  // namespace uplim::analysis
