// uplim: limits, exclusion curves and expected bands from the files people
// have (see docs/user-guide.md).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli_common.hpp"
#include "commands.hpp"
#include "input_readers.hpp"
#include "uplim/core/errors.hpp"

// Registers the subcommands on one CLI11 app, lets the parser run the chosen one and turns
// whatever comes out into an exit status. Nothing but the final return follows the parse, so a
// subcommand does its work inside that call and reports failure by throwing. Usage mistakes end
// with kExitUsage, bad input and failed runs with kExitFailure, and each handler that prints
// writes to stderr.
int main(int argc, char** argv) {
  using namespace uplim::cli;
  CLI::App app{
      "uplim: upper limits on the expected number of signal events, exclusion curves and "
      "expected bands"};
  app.set_version_flag("--version", "uplim " + std::string(version()), "print the version");
  app.require_subcommand(1);
  app.footer(
      "Example: the exclusion curve of examples/ (spectra for a few masses, five events):\n"
      "  uplim curve --events examples/events.txt --spectra examples/spectra.csv --window 2,40\n"
      "Each subcommand has its own --help with an example.");
  add_limit_command(app);
  add_curve_command(app);
  add_expected_command(app);
  add_coverage_command(app);
  add_tables_command(app);
  add_spectra_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; every other mistake on the command
    // line has the usage status, whatever CLI11's own code for it.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const ExitStatus& e) {
    // Ends with the status the exception carries and prints nothing here, so whoever throws it
    // must already have said what the user needs.
    return e.status;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "uplim: %s\n", e.what());
    return kExitUsage;
  } catch (const InputError& e) {
    std::fprintf(stderr, "uplim: %s\n", e.what());
    return kExitFailure;
  } catch (const RunError& e) {
    std::fprintf(stderr, "uplim: %s\n", e.what());
    return kExitFailure;
  } catch (const uplim::InvalidArgument& e) {
    std::fprintf(stderr, "uplim: %s\n", e.what());
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, the base class of
    // std::bad_alloc, or the advice on a smaller run would never be printed.
    std::fprintf(stderr,
                 "uplim: out of memory: the run needs more memory than the machine gives it "
                 "(fewer experiments, models or events, or shards on several machines)\n");
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uplim: %s\n", e.what());
    return kExitFailure;
  }
  return kExitOk;
}
