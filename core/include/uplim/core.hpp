// uplim's reentrant core: table sets as values, limits as results, errors as
// exceptions. Nothing here writes to standard output or ends the process, and
// every function may be called from several threads at once (each with its
// own workspace).
//
//     #include "uplim/core.hpp"
//
//     const auto tables = uplim::TableSet::load_default();
//     const double events[] = {0.12, 0.55, 0.61};
//     uplim::LimitRequest request;
//     request.cl = 0.9;
//     request.fractions = events;
//     const uplim::LimitResult result = uplim::upper_limit(tables, request);
#pragma once

#include "uplim/core/closed_forms.hpp"
#include "uplim/core/errors.hpp"
#include "uplim/core/events.hpp"
#include "uplim/core/limit.hpp"
#include "uplim/core/objective.hpp"
#include "uplim/core/table_set.hpp"
