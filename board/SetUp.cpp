// Board set-up: the score record, the game's speed, the start-up warnings, the photograph and
// the start of the animation.
#include <cstdio>
#include <memory>
#include <string>

#include "board/Form1.h"
#include "board/Texts.h"
#include "forms/Registry.h"
#include "score/ScoreRecord.h"

namespace board {

namespace {

using Failure = platform::PhotographFailure;

// Why, in the user's language; a technical failure in the platform's own words.
std::string ReasonText(const Failure& failure, std::string_view language) {
  switch (failure.reason) {
    case Failure::Reason::kNoArea: return text::InLanguage(text::kPhotographNoArea, language);
    case Failure::Reason::kNoRoute: return text::InLanguage(text::kPhotographNoRoute, language);
    case Failure::Reason::kDesktopRefused: return text::InLanguage(text::kPhotographDesktopRefused, language);
    case Failure::Reason::kPlayerRefused: return text::InLanguage(text::kPhotographPlayerRefused, language);
    case Failure::Reason::kTechnical: break;
  }
  return failure.detail;
}

// How the player gives the desktop's leave; nothing where no desktop's leave is needed.
std::string Advice(Failure::Desktop desktop, std::string_view language) {
  switch (desktop) {
    case Failure::Desktop::kGnome:
      return std::string(text::InLanguage(text::kPhotographAdviceGnome, language)) + "\n\n" +
             text::kForgetScreenshotAnswer;
    case Failure::Desktop::kKde: return text::InLanguage(text::kPhotographAdviceKde, language);
    case Failure::Desktop::kOtherWayland: return text::InLanguage(text::kPhotographAdviceOther, language);
    case Failure::Desktop::kNone: break;
  }
  return {};
}

}  // namespace

void TForm1::CannotPhotograph(const platform::PhotographFailure& failure) {
  const std::string language = UserLanguage();
  std::string said = std::string(text::kApplicationTitle) + " " +
                     text::Filled(text::InLanguage(text::kCannotPhotograph, language), ReasonText(failure, language));
  if (const std::string advice = Advice(failure.desktop, language); !advice.empty()) said += "\n\n" + advice;
  // On standard error first: where the box opens behind something, the words are still there.
  std::fprintf(stderr, "%s\n", said.c_str());
  MessageBox(said, text::kApplicationTitle, platform::mb::kIconHand);
  // Nothing has covered the screen and no game has been counted: the program ends here, and
  // says so to whatever started it.
  Application->SetExitCode(1);
  Application->Terminate();
}

void TForm1::FormCreate(TObject*) {
  auto registry = std::make_unique<TRegistry>();
  registry->SetRootKey(HKEY_CURRENT_USER);
  FTapCount = 0;
  const bool found = score::LoadScoreRecord(*registry, FWins, FLosses, FWinStreak, FLossStreak);
  if (!found) {
    TSystemInfo info;
    GetSystemInfo(info);
    if (info.dwProcessorType == platform::kProcessorIntel386 || info.dwProcessorType == platform::kProcessorIntel486)
      MessageBox(text::kProcessorNote, text::kWarningCaption, platform::mb::kIconInformation);
  }
  registry.reset();

  if (ParamCount() > 1 && ParamStr(1) == "-Tovik")
    Timer1->SetInterval(static_cast<std::uint32_t>(StrToIntDef(ParamStr(2), 50)));

  // Every tenth game runs at double speed.
  if (WrappingAdd(FWins, FLosses) % 10 == 9) {
    MessageBox(text::kDoubleSpeed, text::kDoubleSpeedCaption, platform::mb::kIconInformation);
    Timer1->SetInterval(Timer1->Interval() >> 1);
  } else {
    MessageBox(text::kContentWarning, text::kWarningCaption, platform::mb::kIconExclamation);
  }
  FCleared = false;

  SetLeft(0);
  SetTop(0);
  SetClientWidth(Screen->Width());
  SetClientHeight(Screen->Height());
  Application->ProcessMessages();

  // The board is still hidden: the photograph shows the desktop as the player left it. The
  // screen's bottom rows fall under the Click bar.
  const auto photograph = Screen->Photograph(Image1->Width(), Image1->Height());
  if (!photograph) {
    CannotPhotograph(photograph.failure);
    return;
  }
  Image1->SetPicture(photograph.picture);

  for (auto& hits : FHits) hits = 0;
  Panel1->SetAlign(alNone);
  TopmostOn();
  Timer1->SetEnabled(true);
}

}  // namespace board
