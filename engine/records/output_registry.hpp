// The outputs that are open, so that ending the program can flush them all.
#pragma once

namespace uplim::records::detail {

class RegisteredOutput {
 public:
  // Writes whatever the output still holds; false if that fails (the failure
  // has then been reported on standard error).
  virtual bool flush_at_stop() noexcept = 0;

 protected:
  ~RegisteredOutput() = default;
};

void register_output(RegisteredOutput* output);
void unregister_output(RegisteredOutput* output);
// Flushes every registered output; false if any of them failed.
bool flush_all_outputs() noexcept;

}  // namespace uplim::records::detail
