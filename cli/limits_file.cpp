/*
 * Turns the expected limits of a study, or of a shard of its experiments, into one JSON document
 * and reads such a document back. The writer assembles the text model by model; the reader parses
 * it with a bound on nesting, checks the format mark and then takes the settings, the range of
 * experiments and the models in that order, since later checks rest on earlier values. The
 * observed limits come last, as they are compared with the models. A field that breaks its rule
 * ends the reading with an InputError, so a caller gets a complete Study or none. The settings are
 * kept as JSON, including keys that are not checked here.
 */
#include "limits_file.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cli_common.hpp"
#include "input_readers.hpp"

namespace uplim::cli {

using nlohmann::ordered_json;

// The models and the vectors mu_ref, failed and limits of r are parallel: index m means the same
// model in each, so they must hold an entry for each model.
std::string limits_text(const ordered_json& study, const std::vector<analysis::Model>& models,
                        const analysis::ExpectedLimits& r) {
  // Each model's limits become JSON values one model at a time, so that the
  // study keeps its 8 bytes a limit; the text is that of the whole
  // document's dump().
  ordered_json head;
  head["format"] = kLimitsFormat;
  head["study"] = study;
  head["first"] = r.first;
  head["count"] = r.count;
  head["total_events"] = r.total_events;
  head["background_integration_error"] = r.background_integration_error;
  head["background_integration_converged"] = r.background_integration_converged;
  std::string text = with_version(head).dump();
  // Compact output ends in the brace that closes the object; without it the object is open again
  // and takes one more member. The head is never empty, so the comma that follows is valid JSON.
  text.pop_back();  // the closing brace: "models" follows
  text += ",\"models\":[";
  for (std::size_t m = 0; m < models.size(); ++m) {
    ordered_json x;
    x["model"] = models[m].name;
    // JSON has no NaN, so a model without a mass is written as null, which read_limits_file turns
    // back into NaN.
    x["mass"] = std::isnan(models[m].mass) ? ordered_json() : ordered_json(models[m].mass);
    x["mu_ref"] = r.mu_ref[m];
    x["failed"] = r.failed[m];
    // The errors may be missing for a model; its two fields are then left out, and the reader
    // takes 0 and true in their place.
    if (m < r.integration_error.size()) {
      x["integration_error"] = r.integration_error[m];
      // The cast makes the value a JSON boolean, the one type that FieldReader::flag accepts.
      x["integration_converged"] = static_cast<bool>(r.integration_converged[m]);
    }
    std::string model = x.dump();
    model.pop_back();
    if (m > 0) text += ',';
    // Reopens the model's object in the same way as the head, giving for example
    // {"model":"a",...,"failed":0,"limits":[1.5,2]}. The JSON copy of the limits is a temporary
    // and is gone before the next model is converted.
    text += model + ",\"limits\":" + ordered_json(r.limits[m]).dump() + "}";
  }
  text += "]}\n";
  return text;
}

namespace {

// The fields of one file, each read by its rule; a field that breaks it is an
// InputError naming the file, the field and the value found.
class FieldReader {
 public:
  explicit FieldReader(std::string source) : source_(std::move(source)) {}

  // Never returns, so the code after a failed check can rely on the value having passed.
  [[noreturn]] void fail(const std::string& field, const ordered_json& value,
                         const std::string& rule) const {
    std::string shown = value.dump();
    // Cuts a long value to 37 bytes and three dots, 40 in all, so that an array of thousands of
    // limits does not fill the message.
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    throw InputError(source_, 0, fmt::format("field \"{}\" = {}: {}", field, shown, rule));
  }

  // Returns a reference into the parsed document, which must outlive its use. The prefix serves
  // the message alone: "study" and "cl" become "study.cl", and an empty prefix marks the top
  // level. A value that is not an object contains no key and would be reported as a missing field,
  // so callers check the type first.
  const ordered_json& member(const ordered_json& object, const std::string& prefix,
                             const char* key) const {
    const std::string field = prefix.empty() ? key : prefix + "." + key;
    if (!object.contains(key)) {
      throw InputError(source_, 0, fmt::format("field \"{}\" is missing", field));
    }
    return object.at(key);
  }

  std::uint64_t count(const ordered_json& v, const std::string& field) const {
    // The parser stores a literal as unsigned when it is a whole number without sign, point or
    // exponent that fits 64 bits. So 12 passes, while -1, 12.0 and 1e3 are refused.
    if (!v.is_number_unsigned()) fail(field, v, "must be a whole number >= 0");
    return v.get<std::uint64_t>();
  }

  // Checks type and finiteness; ranges are left to the caller, and rule is the text that a failure
  // shows. The type is tested first because get<double> on a string would throw the JSON library's
  // own error, which names neither file nor field.
  double number(const ordered_json& v, const std::string& field, const char* rule) const {
    // JSON has no infinity, but a number too large for a double reads as one.
    if (!v.is_number() || !std::isfinite(v.get<double>())) fail(field, v, rule);
    return v.get<double>();
  }

  const ordered_json& object(const ordered_json& v, const std::string& field) const {
    if (!v.is_object()) fail(field, v, "must be an object");
    return v;
  }

  // An estimated integration error (a share of an integral, >= 0) and
  // whether it met its accuracy: optional fields, 0 and true when absent.
  double error_share(const ordered_json& object, const std::string& prefix, const char* key) const {
    if (!object.contains(key)) return 0;
    const std::string field = prefix.empty() ? key : prefix + "." + key;
    const double v = number(object.at(key), field, "must be a finite number >= 0");
    // number() lets negative values through, so the sign is checked here.
    if (!(v >= 0)) fail(field, object.at(key), "must be a finite number >= 0");
    return v;
  }
  bool flag(const ordered_json& object, const std::string& prefix, const char* key) const {
    if (!object.contains(key)) return true;
    const ordered_json& v = object.at(key);
    if (!v.is_boolean())
      fail(prefix.empty() ? key : prefix + "." + key, v, "must be true or false");
    return v.get<bool>();
  }

  const ordered_json& array(const ordered_json& v, const std::string& field) const {
    if (!v.is_array()) fail(field, v, "must be an array");
    return v;
  }

 private:
  std::string source_;
};

// The settings that the band is computed from; the others are compared
// between shards as they are, as the identity of the study.
void check_settings(const FieldReader& r, const ordered_json& study) {
  // Tested before any member is looked up, so that a "study" of the wrong type is reported as that
  // and not as a missing "study.cl".
  r.object(study, "study");
  const double cl = r.number(r.member(study, "study", "cl"), "study.cl",
                             "the confidence level must be between 0.8 and 0.995");
  // Both ends are allowed, so 0.8 and 0.995 themselves pass.
  if (!(cl >= 0.8 && cl <= 0.995)) {
    r.fail("study.cl", study.at("cl"), "the confidence level must be between 0.8 and 0.995");
  }
  const double reference = r.number(r.member(study, "study", "reference"), "study.reference",
                                    "the reference must be a finite number > 0");
  if (!(reference > 0)) {
    r.fail("study.reference", study.at("reference"), "the reference must be a finite number > 0");
  }
  const double mean = r.number(r.member(study, "study", "background_mean"), "study.background_mean",
                               "the background mean must be a finite number >= 0");
  if (!(mean >= 0)) {
    r.fail("study.background_mean", study.at("background_mean"),
           "the background mean must be a finite number >= 0");
  }
  // Keeps the study within the number of events that a limit can take; a mean equal to the bound
  // is accepted.
  if (mean > analysis::max_background_mean()) {
    r.fail("study.background_mean", study.at("background_mean"),
           fmt::format("its experiments would hold more than the {} events a limit takes",
                       analysis::kMaxExperimentEvents));
  }
  // Checked for its type alone; the value stays in the settings.
  r.count(r.member(study, "study", "seed"), "study.seed");
  // read_limits_file later takes this number from the settings without checking it again, and
  // relies on this test for its presence and type.
  if (r.count(r.member(study, "study", "experiments"), "study.experiments") == 0) {
    r.fail("study.experiments", study.at("experiments"), "a study has at least one experiment");
  }
  // Optional. A value that is not a string compares unequal to both words and is refused as well.
  if (study.contains("outside_tables")) {
    const auto& v = study.at("outside_tables");
    if (v != "error" && v != "zero")
      r.fail("study.outside_tables", v, "must be \"error\" or \"zero\"");
  }
  if (study.contains("known_background") && !study.at("known_background").is_boolean()) {
    r.fail("study.known_background", study.at("known_background"), "must be true or false");
  }
  // Optional. The limits are only known to be an array after this; their number and values wait
  // for check_observed, because the models have not been read yet.
  if (study.contains("observed")) {
    const ordered_json& o = r.object(study.at("observed"), "study.observed");
    const ordered_json& events = r.member(o, "study.observed", "events");
    if (!events.is_string()) r.fail("study.observed.events", events, "must be a string");
    const double p = r.number(r.member(o, "study.observed", "power_constraint"),
                              "study.observed.power_constraint", "must be a quantile in (0, 1)");
    // Both ends are excluded: 0 and 1 are no quantiles to constrain at.
    if (!(p > 0 && p < 1)) {
      r.fail("study.observed.power_constraint", o.at("power_constraint"),
             "must be a quantile in (0, 1)");
    }
    r.array(r.member(o, "study.observed", "limits"), "study.observed.limits");
  }
}

// The observed limits beside the band, one per model: a number where the
// model has signal in the window, null or a number where it has none.
void check_observed(const FieldReader& r, const ordered_json& study,
                    const std::vector<double>& mu_ref) {
  // Uses at() without further tests, so check_settings must have accepted the same study first.
  if (!study.contains("observed")) return;
  const ordered_json& limits = study.at("observed").at("limits");
  // The entries belong to the models by position, so a different count would leave the pairing
  // undefined.
  if (limits.size() != mu_ref.size()) {
    r.fail("study.observed.limits", limits,
           fmt::format("holds {} limits for the {} models", limits.size(), mu_ref.size()));
  }
  for (std::size_t m = 0; m < limits.size(); ++m) {
    // Null is accepted solely for a model whose expected signal is 0. With mu_ref {2.5, 0} the
    // limits [1.3, null] pass, while [null, 1.3] fail at the first entry, where number() refuses
    // the null.
    if (mu_ref[m] == 0 && limits[m].is_null()) continue;
    const std::string field = fmt::format("study.observed.limits[{}]", m);
    const double v = r.number(limits[m], field, "an observed limit must be a finite number >= 0");
    if (!(v >= 0)) r.fail(field, limits[m], "an observed limit must be a finite number >= 0");
  }
}

// Parses with a bound on the depth: the parser itself keeps its own stack,
// but copying or comparing a value recurses once per level.
ordered_json parse_bounded(const std::string& text, const std::string& source) {
  // Tells the handler below whether the bound or the parser itself stopped the reading.
  bool too_deep = false;
  const ordered_json::parser_callback_t bound = [&](int depth, ordered_json::parse_event_t event,
                                                    ordered_json&) {
    // The outermost value has depth 0, so kLimitsMaxDepth nested containers pass and one more is
    // refused. Numbers and strings open no level and are not tested.
    if (depth >= kLimitsMaxDepth && (event == ordered_json::parse_event_t::object_start ||
                                     event == ordered_json::parse_event_t::array_start)) {
      too_deep = true;
      // Returning false would merely discard the value and parse on; the exception ends the
      // parsing at once. Its text is not shown, as the handler writes its own message.
      throw std::length_error("too deep");
    }
    return true;
  };
  try {
    return ordered_json::parse(text, bound);
  } catch (const std::exception& e) {
    if (too_deep) {
      throw InputError(source, 0,
                       fmt::format("not a file of expected limits: values nested more than {} "
                                   "levels deep",
                                   kLimitsMaxDepth));
    }
    // Turns the library's exception into the error type of the other readers, keeping its
    // description of what went wrong.
    throw InputError(source, 0, std::string("not a JSON file of expected limits: ") + e.what());
  }
}

}  // namespace

// The order of the steps matters: the settings give the number of experiments that bounds the
// shard, the shard's count gives the length of each model's limits, and the models give what the
// observed limits are compared with.
Study read_limits_file(const std::string& text, const std::string& source) {
  const ordered_json j = parse_bounded(text, source);
  // The type and presence are tested before at(), which would otherwise throw an error without the
  // name of the file.
  if (!j.is_object() || !j.contains("format") || j.at("format") != kLimitsFormat) {
    throw InputError(source, 0,
                     std::string("not a file of expected limits (expected \"format\": \"") +
                         kLimitsFormat + "\"; write one with uplim expected --shard or --limits)");
  }
  const FieldReader r(source);
  Study s;
  check_settings(r, r.member(j, "", "study"));
  s.settings = j.at("study");
  const std::uint64_t experiments = s.settings.at("experiments").get<std::uint64_t>();
  s.limits.first = r.count(r.member(j, "", "first"), "first");
  s.limits.count = r.count(r.member(j, "", "count"), "count");
  if (s.limits.count == 0) r.fail("count", j.at("count"), "a file holds at least one experiment");
  // Compares by subtraction because first + count could wrap around in 64 bits; the first test
  // ensures that the difference does not go below zero. For 100 experiments and first = 90, a
  // count of 10 passes and 11 is refused.
  if (s.limits.first >= experiments || s.limits.count > experiments - s.limits.first) {
    r.fail("count", j.at("count"),
           fmt::format("experiments {} to {} reach beyond the study's {} (field \"first\" = {})",
                       s.limits.first, s.limits.first + s.limits.count - 1, experiments,
                       s.limits.first));
  }
  s.limits.total_events = r.count(r.member(j, "", "total_events"), "total_events");
  s.limits.background_integration_error = r.error_share(j, "", "background_integration_error");
  s.limits.background_integration_converged = r.flag(j, "", "background_integration_converged");
  const ordered_json& models = r.array(r.member(j, "", "models"), "models");
  if (models.empty()) r.fail("models", models, "a study has at least one model");
  // Each pass appends one entry to names, masses and the per-model vectors of the limits, which
  // keeps them parallel.
  for (std::size_t m = 0; m < models.size(); ++m) {
    const std::string at = fmt::format("models[{}]", m);
    const ordered_json& x = r.object(models[m], at);
    const ordered_json& name = r.member(x, at, "model");
    if (!name.is_string()) r.fail(at + ".model", name, "must be a string");
    s.names.push_back(name.get<std::string>());
    const ordered_json& mass = r.member(x, at, "mass");
    s.masses.push_back(mass.is_null() ? std::nan("")
                                      : r.number(mass, at + ".mass", "must be a number or null"));
    const double mu_ref = r.number(r.member(x, at, "mu_ref"), at + ".mu_ref",
                                   "the expected signal must be a finite number >= 0");
    if (!(mu_ref >= 0)) {
      r.fail(at + ".mu_ref", x.at("mu_ref"), "the expected signal must be a finite number >= 0");
    }
    s.limits.mu_ref.push_back(mu_ref);
    const ordered_json& limits = r.array(r.member(x, at, "limits"), at + ".limits");
    // A model without signal in the window has no limits.
    const std::uint64_t expected = mu_ref > 0 ? s.limits.count : 0;
    if (limits.size() != expected) {
      throw InputError(source, 0,
                       fmt::format("field \"{}.limits\" holds {} limits, expected {} (model '{}')",
                                   at, limits.size(), expected, s.names.back()));
    }
    std::vector<double> values;
    values.reserve(limits.size());
    for (std::size_t i = 0; i < limits.size(); ++i) {
      const std::string field = fmt::format("{}.limits[{}]", at, i);
      const double v = r.number(limits[i], field, "a limit must be a finite number >= 0");
      if (!(v >= 0)) r.fail(field, limits[i], "a limit must be a finite number >= 0");
      values.push_back(v);
    }
    s.limits.limits.push_back(std::move(values));
    const std::uint64_t failed = r.count(r.member(x, at, "failed"), at + ".failed");
    // Measured against the limits expected of this model, so one without signal must report 0
    // failures.
    if (failed > expected) {
      r.fail(at + ".failed", x.at("failed"),
             fmt::format("more failed searches than the model's {} limits", expected));
    }
    s.limits.failed.push_back(failed);
    s.limits.integration_error.push_back(r.error_share(x, at, "integration_error"));
    s.limits.integration_converged.push_back(r.flag(x, at, "integration_converged"));
  }
  // Has to wait until the loop has filled mu_ref for all models, since both the count and the
  // allowance for null depend on it.
  check_observed(r, s.settings, s.limits.mu_ref);
  return s;
}

}  // namespace uplim::cli
