// Exposures with their units: a target mass times a live time.
#pragma once

#include <string>
#include <string_view>

namespace uplim::models {

/// The exposure in kg day of a text such as "1 t*yr", "1000 kg*day",
/// "250 kg d" or "5.5 tonne year": a number, a mass unit (g, kg, t, tonne,
/// ton) and a time unit (d, day, days, yr, y, year, years; a year is 365.25
/// days), separated by blanks or '*'. A plain number is taken as kg day.
/// Throws ModelError naming the text.
///
///     double kg_day = uplim::models::parse_exposure("1 t*yr");  // 365250
double parse_exposure(std::string_view text);

}  // namespace uplim::models
