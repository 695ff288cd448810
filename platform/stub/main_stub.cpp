// Program entry of the stub backend: the game's whole start-up and end on a platform that does nothing.
#include <string>
#include <vector>

#include "app/Startup.h"
#include "platform/stub/StubBackend.h"

int main(int argc, char** argv) {
  platform::stub::StubBackend backend(std::vector<std::string>(argv, argv + argc));
  return app::RunProgram(backend);
}
