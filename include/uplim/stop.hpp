// The one way out of the program.
#pragma once

#include <string_view>

namespace uplim {

/// The exit status after a file that cannot be opened, read or written, or a
/// field that is not a valid number.
inline constexpr int failure_exit_status = 1;

/// Called when the system ends the program. `exit_status` is the status the
/// process would end with; `diagnostic` is empty for the stop messages (which
/// are already on standard output) and holds the text of a read or open
/// failure otherwise. A handler must not return: it either ends the process or
/// throws. If it returns, the process ends as with the default handler.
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

}  // namespace uplim
