// Program start-up: refuses a second copy, creates the board and runs the message loop.
#include "app/Startup.h"

#include <cstdio>
#include <exception>

#include "board/Form1.h"
#include "board/Texts.h"
#include "forms/Application.h"
#include "platform/Backend.h"

namespace app {

int RunProgram(platform::Backend& backend) {
  forms::TApplication application(backend);
  // Checking for the guard and taking it are one step, so two copies started at the same
  // instant can never both run.
  if (!backend.AcquireInstanceGuard(board::text::kAlreadyRunningCaption)) {
    // The running copy's full-screen board can hide this box and keep the keyboard from it on
    // some desktops: the text goes to standard error as well, and the box closes by itself
    // after a while, so a second copy always ends.
    std::fprintf(stderr, "%s: %s\n", board::text::kAlreadyRunningCaption, board::text::kAlreadyRunning);
    forms::TTimer limit(&application);
    limit.SetInterval(kSecondCopyBoxMs);
    limit.OnTimer = [&](forms::TObject*) { application.CloseBoxes(0); };
    limit.SetEnabled(true);
    application.MessageBox(board::text::kAlreadyRunning, board::text::kAlreadyRunningCaption, platform::mb::kIconHand);
    return 0;
  }
  board::InitializeModule();
  try {
    application.Initialize();
    application.SetTitle(board::text::kApplicationTitle);
    application.CreateForm(board::Form1);
    application.Run();
    backend.ReleaseInstanceGuard();
  } catch (const std::exception& error) {
    application.ShowException(error);
  }
  return application.ExitCode();
}

}  // namespace app
