// What the faithful routines share: the process-wide tables loaded from the
// working directory on first use, the printer of the core's warning lines,
// and the stop after a message.
#pragma once

#include <initializer_list>

#include "diagnostics/warnings.hpp"
#include "tables/table_data.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {

/// The faithful table source: each group of files is loaded into its storage
/// block on the first use after its `first` flag was set, as the table
/// routines have always done.
const TableSource& faithful_tables();

/// Prints the core's warnings on standard output as the faithful routines do.
Warnings* faithful_printer();

/// Writes one free-form or formatted line to standard output and ends the
/// program with argument_exit_status; a replaced stop handler receives the line.
[[noreturn]] void stop_with_list(std::initializer_list<records::Value> values);
[[noreturn]] void stop_with_format(const records::Format& format,
                                   std::initializer_list<records::Value> values);

/// fup's trace lines, while the switch debug2 is on.
void print_objective_trace(const ObjectiveTrace& trace);

/// CMaxinf's and y_vs_CLf's stops for the refusals of the core routines.
[[noreturn]] void stop_for(const ThresholdRangeError& e);
[[noreturn]] void stop_for(const DeviationRangeError& e);

}  // namespace uplim::detail
