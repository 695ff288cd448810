// The window-system-free part of the Qt backends: loop, timers, boxes' buttons, looks, screen, session, system facts,
// guard, record.
#include "platform/qt/QtShared.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/linux/RegistryFile.h"
#include "platform/linux/RegistryFilePath.h"
#include "platform/linux/SystemInfo.h"
#include "platform/qt/QtPeer.h"

namespace platform::qt {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::unique_ptr<QTranslator> ToolkitTranslations(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return nullptr;
  return translator;
}

namespace {

struct ButtonSet {
  unsigned flag;
  std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;  // first is the default
};

// The button sets the game uses (low four bits of the flags), with the answers they give;
// any other set shows OK.
const ButtonSet& ButtonsFor(unsigned flags) {
  static const std::vector<ButtonSet> sets = {
      {mb::kOk, {{QMessageBox::Ok, mb::kIdOk}}},
      {mb::kYesNo, {{QMessageBox::Yes, mb::kIdYes}, {QMessageBox::No, mb::kIdNo}}},
  };
  for (const auto& set : sets)
    if (set.flag == (flags & 0x0Fu)) return set;
  return sets.front();
}

QMessageBox::Icon IconFor(unsigned flags) {
  switch (flags & 0xF0u) {
    case mb::kIconHand: return QMessageBox::Critical;
    case mb::kIconQuestion: return QMessageBox::Question;
    case mb::kIconExclamation: return QMessageBox::Warning;
    case mb::kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

GameBox::GameBox(QMessageBox& box, std::string_view text, std::string_view caption, unsigned flags) : box_(box) {
  box.setWindowTitle(FromUtf8(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(FromUtf8(text));
  box.setIcon(IconFor(flags));
  const ButtonSet& set = ButtonsFor(flags);
  for (const auto& [standard, answer] : set.buttons) answers_.emplace_back(box.addButton(standard), answer);
  box.setDefaultButton(static_cast<QPushButton*>(answers_.front().first));
  escape_answer_ = set.buttons.back().second;
}

int GameBox::Answer() const {
  for (const auto& [button, answer] : answers_)
    if (box_.clickedButton() == button) return answer;
  return escape_answer_;
}

QtBackendCommon::QtBackendCommon() {
  // For the benchmark: each tick's own time, as the game sees it.
  const char* trace = std::getenv("VORTRANE_TRACE_TICKS");
  trace_ticks_ = trace != nullptr && std::strcmp(trace, "1") == 0;
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                   [this](QSessionManager& manager) { OnCommitDataRequest(manager); });
}

QtBackendCommon::~QtBackendCommon() { QObject::disconnect(qApp, &QGuiApplication::commitDataRequest, qApp, nullptr); }

void QtBackendCommon::RunMessageLoop() {
  // A loop of our own rather than QApplication::exec(): quitting it must not make the
  // boxes the game still shows on its way out return at once, as QCoreApplication::exit does.
  if (quit_requested_) return;
  QEventLoop loop;
  main_loop_ = &loop;
  loop.exec();
  main_loop_ = nullptr;
}

void QtBackendCommon::QuitMessageLoop() {
  quit_requested_ = true;
  if (main_loop_ != nullptr) main_loop_->exit(0);
}

void QtBackendCommon::CloseMessageBoxes(std::size_t depth) {
  // Innermost first. A box closed this way hides now; its exec() returns once control is back
  // in its own loop, beneath the calls still running inside it.
  for (std::size_t i = open_boxes_.size(); i-- > depth;)
    if (QDialog* box = open_boxes_[i]) box->done(QDialog::Rejected);
}

void QtBackendCommon::SetTimer(int timer, std::uint32_t interval_ms, bool enabled) {
  auto& slot = timers_[timer];
  if (!slot) {
    slot = std::make_unique<QTimer>();
    slot->setTimerType(Qt::PreciseTimer);
    QObject::connect(slot.get(), &QTimer::timeout, [this, timer] {
      auto* sink = Sink();
      if (sink == nullptr) return;
      const auto start = std::chrono::steady_clock::now();
      {
        Dispatch dispatch(*this);
        sink->TimerTick(timer);
      }
      if (trace_ticks_) {
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::fprintf(stderr, "vortrane-tick %d %lld\n", timer, static_cast<long long>(took.count()));
      }
    });
  }
  // QTimer takes at most INT_MAX ms; a longer interval never comes round in a session.
  if (!enabled || interval_ms == 0 || interval_ms > static_cast<std::uint32_t>(INT_MAX)) {
    slot->stop();
    return;
  }
  slot->start(static_cast<int>(interval_ms));
}

// ---- Looks ----

void QtBackendCommon::SetPeerColor(Handle control, std::uint32_t color) {
  if (control == kBoardHandle)
    SetBoardColor(ToQColor(color));
  else if (auto* peer = PeerOf(control))
    peer->SetColor(ToQColor(color));
}

void QtBackendCommon::SetPeerBevel(Handle control, bool raised) {
  if (auto* peer = PeerOf(control)) peer->SetBevel(raised);
}

void QtBackendCommon::SetPeerText(Handle control, std::string_view utf8, bool centered) {
  if (auto* peer = PeerOf(control)) peer->SetText(FromUtf8(utf8), centered);
}

void QtBackendCommon::SetPeerFont(Handle control, const Font& font) {
  if (auto* peer = PeerOf(control)) peer->SetFont(font);
}

void QtBackendCommon::SetPeerPicture(Handle control, std::shared_ptr<const Picture> picture) {
  if (auto* peer = PeerOf(control)) peer->SetPicture(std::move(picture));
}

void QtBackendCommon::SetTaskbarEntryVisible(bool) {}

// ---- Screen and system ----

int QtBackendCommon::ScreenWidth() {
  auto* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int QtBackendCommon::ScreenHeight() {
  auto* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

std::uint32_t QtBackendCommon::TickCount() { return MillisecondsSinceBoot(); }

std::uint32_t QtBackendCommon::ProcessorType() { return ProcessorClass(); }

std::vector<std::string> QtBackendCommon::Arguments() {
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
  return arguments;
}

std::string QtBackendCommon::UserLanguage() { return platform::UserLanguage(); }

bool QtBackendCommon::AcquireInstanceGuard(std::string_view name) {
  // One copy per user and score record, whatever the display: the guard is taken where the
  // record's store keeps it.
  return guard_.Acquire(name, RecordFile().File());
}

void QtBackendCommon::ReleaseInstanceGuard() { guard_.Release(); }

RegistryStore& QtBackendCommon::Registry() { return RecordFile(); }

RegistryFile& QtBackendCommon::RecordFile() {
  if (!registry_) registry_ = std::make_unique<RegistryFile>(DefaultRegistryFilePath());
  return *registry_;
}

void QtBackendCommon::OnCommitDataRequest(QSessionManager& manager) {
  auto* sink = Sink();
  // Without leave to ask, the board cannot put its question, and the session ends.
  if (sink == nullptr || !manager.allowsInteraction()) return;
  bool agreed = false;
  {
    Dispatch dispatch(*this);
    agreed = sink->EndSessionQuery();
  }
  manager.release();
  if (!agreed) manager.cancel();
}

}  // namespace platform::qt
