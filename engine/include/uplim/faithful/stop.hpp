// The one way out of the program.
#pragma once

#include <string_view>

namespace uplim {

/// The exit status after a file that cannot be opened, read or written, or a
/// field that is not a valid number.
inline constexpr int failure_exit_status = 1;

/// The exit status after an argument that a routine refuses with a message on
/// standard output (for example a CL outside 0.8 .. 0.995 given to UpperLim).
inline constexpr int argument_exit_status = 2;

/// Called when the system ends the program. `exit_status` is the status the
/// process would end with; `diagnostic` is the text of a read or open failure,
/// or the stop message that a routine has just written to standard output. A handler must not
/// return: it either ends the process or throws. If it returns, the process ends as with the
/// default handler.
///
///     uplim::set_stop_handler([](int status, std::string_view why) {
///       throw MyStop{status, std::string(why)};
///     });
using StopHandler = void (*)(int exit_status, std::string_view diagnostic);

/// Installs `handler` (nullptr restores the default) and returns the previous one.
StopHandler set_stop_handler(StopHandler handler) noexcept;

/// Ends the program: flushes standard output and every open output file, then
/// calls the installed handler. The default handler writes a non-empty
/// `diagnostic` and a line end to standard error and ends the process with
/// `exit_status`.
[[noreturn]] void stop_program(int exit_status, std::string_view diagnostic = {});

/// Ends the program after a stop message already written to standard output:
/// as stop_program, but the handler receives `message` and the default
/// handler does not write it again.
[[noreturn]] void stop_after_message(int exit_status, std::string_view message);

}  // namespace uplim
