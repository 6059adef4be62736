#include "velnor/platform/startup.h"

int main(int argc, char** argv) {
  return velnor::platform::RunApplication(
      argc, argv,
      {.desktop_file_name = "org.velnor.velnor",
       .without_display = "velnor-bench runs the benchmark without one"});
}
