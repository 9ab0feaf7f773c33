#include "common/program.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/signals.h"
#include "run/run_flow.h"

int main() {
  using namespace keltra;
  platform::Output output;
  platform::PlainDisplay display(&output);

  Program program;
  program.files.disk = &platform::RealDisk();
  program.screen.display = &display;
  program.keyboard = &platform::StandardInput();
  program.interpreter = &platform::SystemCommandInterpreter();
  platform::TakeSignals();
  int status = RunKeltra(program);
  if (program.ending_signal != 0) platform::EndBySignal(program.ending_signal);
  return status;
}
