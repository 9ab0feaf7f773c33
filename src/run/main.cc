#include "common/program.h"
#include "platform/console.h"
#include "platform/disk.h"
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
  return RunKeltra(program);
}
