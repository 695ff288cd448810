// A backend that does nothing: the starting point of a port, every operation a one-line default.
//
// What it realises of the seam's checklist (platform/Backend.h): nothing, on purpose. A port
// copies this pair of files, names them after its platform, and replaces each default with
// the platform's own call, ticking the checklist as it goes:
//  [ ] Message loop: RunMessageLoop returns at once; nothing is ever delivered.
//  [ ] Message box: answers its first button (IDOK, or IDYES) without showing anything.
//  [ ] Timers: none tick.
//  [ ] Peers: every window is "made" and nothing is drawn.
//  [ ] Board window: nothing shows.
//  [ ] Screen: 640 x 480 with no way to photograph it (the game then says it cannot play, and
//      ends with exit code 1).
//  [ ] System: a tick count of 0, a Pentium, the arguments given, no language.
//  [ ] Single-instance guard: always free.
//  [ ] Registry: keys that cannot be opened, so every game is a first run and nothing is kept.
//  [ ] Events: none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace platform::stub {

class StubBackend final : public Backend {
 public:
  explicit StubBackend(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  // --- Message loop ---
  void RunMessageLoop() override {}
  void QuitMessageLoop() override {}
  void ProcessPendingMessages() override {}
  void Sleep(std::uint32_t) override {}

  // --- Modal message box ---
  int MessageBox(std::string_view, std::string_view, unsigned flags) override {
    return (flags & 0x0Fu) == mb::kYesNo ? mb::kIdYes : mb::kIdOk;
  }
  void CloseMessageBoxes(std::size_t) override {}

  // --- Timers ---
  void SetTimer(int, std::uint32_t, bool) override {}

  // --- Control peers ---
  bool CreatePeer(Handle, PeerKind, Handle, std::string_view) override { return true; }
  void SetPeerBounds(Handle, Rect) override {}
  void SetPeerVisible(Handle, bool) override {}
  void SetPeerColor(Handle, std::uint32_t) override {}
  void SetPeerBevel(Handle, bool) override {}
  void SetPeerText(Handle, std::string_view, bool) override {}
  void SetPeerFont(Handle, const Font&) override {}
  void SetPeerPicture(Handle, std::shared_ptr<const Picture>) override {}

  // --- The board window ---
  void ShowBoard() override {}
  void HideBoard() override {}
  void SetBoardTopmost(bool) override {}
  void SetTaskbarEntryVisible(bool) override {}
  void SetTitle(std::string_view) override {}

  // --- Screen ---
  int ScreenWidth() override { return 640; }
  int ScreenHeight() override { return 480; }
  PhotographResult Photograph(int, int) override {
    return PhotographResult::Failed(PhotographFailure::Reason::kNoRoute);
  }

  // --- System ---
  std::uint32_t TickCount() override { return 0; }
  std::uint32_t ProcessorType() override { return kProcessorIntelPentium; }
  std::vector<std::string> Arguments() override { return arguments_; }
  std::string UserLanguage() override { return {}; }

  // --- Single-instance guard ---
  bool AcquireInstanceGuard(std::string_view) override { return true; }
  void ReleaseInstanceGuard() override {}

  // --- The current user's registry, or what takes its place ---
  RegistryStore& Registry() override { return registry_; }

 private:
  class NoRegistry final : public RegistryStore {
   public:
    std::unique_ptr<RegistryKey> OpenKey(std::uint32_t, std::string_view, bool) override { return nullptr; }
  };
  std::vector<std::string> arguments_;
  NoRegistry registry_;
};

}  // namespace platform::stub
