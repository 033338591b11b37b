// The two failure lines of the root finder, kept out of the template so that
// their formats are parsed once for every instantiation.
#include "uplim/faithful/numerics.hpp"
#include "uplim/faithful/records.hpp"

namespace uplim::detail {

void rzero_same_sign_message() {
  static const records::Format format(
      "(1X,'***** Modified RZERO ... F(A) AND F(B)',                         ' HAVE THE SAME "
      "SIGN')");
  records::TextOutput::standard_output().write(format, {});
}

void rzero_too_many_calls_message() {
  static const records::Format format("(1X,'***** Modified RZERO ... TOO MANY FUNCTION CALLS')");
  records::TextOutput::standard_output().write(format, {});
}

}  // namespace uplim::detail
