// Photographs through the session bus: KWin's ScreenShot2 over a pipe, the desktop portal's Screenshot through a file
// read and deleted.
#include "platform/qt/WaylandScreenshot.h"

#include "platform/qt/PortalBackends.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cerrno>
#include <vector>

namespace platform::qt::wayland {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// How long an answer may take before the player is told that the game is waiting for it.
constexpr int kQuietWaitMs = 1500;

// Runs the loop until it quits or the deadline passes, handling no input meanwhile; waiting
// is called once if that takes longer than a moment.
void RunUntil(QEventLoop& loop, Clock::time_point deadline, const std::function<void()>& waiting) {
  QTimer::singleShot(RemainingMs(deadline), &loop, &QEventLoop::quit);
  QTimer note;
  note.setSingleShot(true);
  if (waiting) {
    QObject::connect(&note, &QTimer::timeout, waiting);
    note.start(kQuietWaitMs);
  }
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Waits for a pending call within the deadline.
bool WaitFor(QDBusPendingCall& call, Clock::time_point deadline, const std::function<void()>& waiting = {}) {
  if (call.isFinished()) return true;
  QEventLoop loop;
  QDBusPendingCallWatcher watcher(call);
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  RunUntil(loop, deadline, waiting);
  return call.isFinished();
}

// Makes the descriptor refer to /dev/null in place: the file it referred to loses this holder,
// and the number stays open for whoever closes it later.
void DropWriteEnd(int descriptor) {
  if (descriptor < 0) return;
  const int null_file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_file < 0) return;
  // Should it fail, the write end stays and the wait ends at the bound, as it would anyway.
  dup3(null_file, descriptor, O_CLOEXEC);
  close(null_file);
}

using Reason = PhotographFailure::Reason;

// No picture: why, for the caller.
std::optional<QImage> Fail(PhotographFailure* failure, Reason reason, const QString& why) {
  if (failure != nullptr) *failure = {reason, PhotographFailure::Desktop::kNone, why.toStdString()};
  return std::nullopt;
}

}  // namespace

// ---- KWin ----

namespace {
const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kKWinPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kKWinInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
}  // namespace

bool KWinScreenshotOffered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  if (!bus.interface()->isServiceRegistered(kKWinService).value()) return false;
  // The interface exists only while KWin's screenshot effect is loaded.
  QDBusMessage introspect = QDBusMessage::createMethodCall(
      kKWinService, kKWinPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  const QDBusMessage reply = bus.call(introspect, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().constFirst().toString().contains(kKWinInterface);
}

std::optional<QImage> KWinScreenshot(QScreen* screen, std::chrono::milliseconds bound, PhotographFailure* failure) {
  auto fail = [&](Reason reason, const QString& why) { return Fail(failure, reason, why); };
  if (screen == nullptr) return fail(Reason::kTechnical, QStringLiteral("there is no screen"));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return fail(Reason::kNoRoute, QStringLiteral("there is no session bus"));
  const auto deadline = Clock::now() + bound;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(Reason::kTechnical, QStringLiteral("no pipe"));
  QDBusMessage call =
      QDBusMessage::createMethodCall(kKWinService, kKWinPath, kKWinInterface, QStringLiteral("CaptureScreen"));
  QVariantMap options;
  options.insert(QStringLiteral("native-resolution"), true);
  options.insert(QStringLiteral("include-cursor"), false);
  // The message takes the write end itself; every copy of the message shares it with the pending call.
  QDBusUnixFileDescriptor write_end;
  write_end.giveFileDescriptor(pipe_ends[1]);
  call << screen->name() << options << QVariant::fromValue(write_end);
  QDBusPendingCall pending = bus.asyncCall(call, RemainingMs(deadline));
  // End-of-file comes only once no process holds the write end, and the pending call keeps the
  // sent message (so its descriptor) until it is gone. Sent, the bus and KWin have copies of
  // their own: ours is turned into /dev/null in place, so whatever closes it later closes that.
  DropWriteEnd(write_end.fileDescriptor());
  // KWin writes while or after it answers: read until it closes its end.
  std::vector<char> data;
  char chunk[65536];
  bool closed = false;
  while (!closed && Clock::now() < deadline) {
    pollfd descriptor{pipe_ends[0], POLLIN, 0};
    const int ready = poll(&descriptor, 1, 20);
    if (ready > 0) {
      const ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
      if (got > 0)
        data.insert(data.end(), chunk, chunk + got);
      else if (got == 0)
        closed = true;
      else if (errno != EINTR && errno != EAGAIN)
        break;
    } else if (pending.isFinished() && pending.isError()) {
      break;
    }
  }
  close(pipe_ends[0]);
  if (!WaitFor(pending, deadline)) return fail(Reason::kTechnical, QStringLiteral("KWin did not answer in time"));
  QDBusPendingReply<QVariantMap> reply(pending);
  if (reply.isError()) return fail(Reason::kDesktopRefused, QStringLiteral("KWin refused: ") + reply.error().message());
  if (!closed) return fail(Reason::kTechnical, QStringLiteral("KWin did not send the picture in time"));
  const QVariantMap results = reply.value();
  const int width = results.value(QStringLiteral("width")).toInt();
  const int height = results.value(QStringLiteral("height")).toInt();
  const int stride = results.value(QStringLiteral("stride")).toInt();
  const auto format = static_cast<QImage::Format>(results.value(QStringLiteral("format")).toUInt());
  if (width <= 0 || height <= 0 || stride < width * 4 ||
      data.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
    return fail(Reason::kTechnical, QStringLiteral("KWin sent a picture that cannot be read"));
  const QImage view(reinterpret_cast<const uchar*>(data.data()), width, height, stride, format);
  return view.convertToFormat(QImage::Format_RGB32);
}

// ---- The desktop portal ----

namespace {

// Receives the request's Response signal.
class PortalResponse : public QObject {
  Q_OBJECT
 public:
  bool answered = false;
  uint code = 2;
  QVariantMap results;
  QEventLoop* loop = nullptr;

 public Q_SLOTS:
  void OnResponse(uint response, const QVariantMap& values) {
    answered = true;
    code = response;
    results = values;
    if (loop != nullptr) loop->quit();
  }
};

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace

PortalOutlook PortalScreenshotOutlook(QString* why) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string desktop = current != nullptr ? current : "";
  const auto backend = ScreenshotBackend(desktop, PortalFilesFromEnvironment());
  if (!backend) {
    *why = QStringLiteral(
               "no backend of the desktop portal takes screenshots on this desktop (XDG_CURRENT_DESKTOP=\"%1\")")
               .arg(QString::fromStdString(desktop));
    return PortalOutlook::kNoBackend;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return PortalOutlook::kTakes;  // the call itself says why
  // The answer the player gave once, kept for every program that is not sandboxed (app id "").
  QDBusMessage lookup = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                       QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                                                       QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                                                       QStringLiteral("Lookup"));
  lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
  const QDBusMessage stored = bus.call(lookup, QDBus::Block, 2000);
  QStringList answer;
  if (stored.type() == QDBusMessage::ReplyMessage && !stored.arguments().isEmpty()) {
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
    answer = qdbus_cast<QMap<QString, QStringList>>(stored.arguments().constFirst()).value(QString());
  }
  if (answer.contains(QStringLiteral("no"))) {
    *why = QStringLiteral("the desktop remembers that screenshots were refused");
    return PortalOutlook::kDenied;
  }
  if (answer.contains(QStringLiteral("yes"))) return PortalOutlook::kTakes;
  // Backends from the second version of the screenshot on ask the player before a first
  // screenshot that is not interactive.
  QDBusMessage version =
      QDBusMessage::createMethodCall(QString::fromStdString(*backend), kPortalPath,
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  version << QStringLiteral("org.freedesktop.impl.portal.Screenshot") << QStringLiteral("version");
  const QDBusMessage told = bus.call(version, QDBus::Block, 3000);
  if (told.type() == QDBusMessage::ReplyMessage && !told.arguments().isEmpty() &&
      told.arguments().constFirst().value<QDBusVariant>().variant().toUInt() >= 2)
    return PortalOutlook::kAsks;
  return PortalOutlook::kTakes;
}

std::optional<QImage> PortalScreenshot(std::chrono::milliseconds bound, PhotographFailure* failure,
                                       const std::function<void()>& waiting) {
  auto fail = [&](Reason reason, const QString& why) { return Fail(failure, reason, why); };
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return fail(Reason::kNoRoute, QStringLiteral("there is no session bus"));
  const auto deadline = Clock::now() + bound;
  // The request's object path is known before the call: listening first, no answer is missed.
  const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString token = QStringLiteral("vortrane%1").arg(QRandomGenerator::global()->generate());
  QString request_path = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
  PortalResponse response;
  auto listen = [&](const QString& path) {
    return bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), &response,
                       SLOT(OnResponse(uint, QVariantMap)));
  };
  if (!listen(request_path))
    return fail(Reason::kTechnical, QStringLiteral("the session bus refused to pass on the portal's answer"));
  QDBusMessage call = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("interactive"), false);
  options.insert(QStringLiteral("modal"), false);
  call << QString() << options;
  QDBusPendingCall pending = bus.asyncCall(call, RemainingMs(deadline));
  bool told_waiting = false;
  const std::function<void()> wait_note = [&] {
    if (told_waiting || !waiting) return;
    told_waiting = true;
    waiting();
  };
  if (!WaitFor(pending, deadline, wait_note))
    return fail(Reason::kTechnical, QStringLiteral("the desktop portal did not answer in time"));
  QDBusPendingReply<QDBusObjectPath> handle(pending);
  if (handle.isError())
    return fail(Reason::kNoRoute,
                QStringLiteral("the desktop portal offers no screenshot: ") + handle.error().message());
  if (handle.value().path() != request_path) {
    // A portal older than the handle token answers on a path of its own.
    bus.disconnect(kPortalService, request_path, kRequestInterface, QStringLiteral("Response"), &response,
                   SLOT(OnResponse(uint, QVariantMap)));
    request_path = handle.value().path();
    listen(request_path);
  }
  if (!response.answered) {
    QEventLoop loop;
    response.loop = &loop;
    RunUntil(loop, deadline, wait_note);
    response.loop = nullptr;
  }
  bus.disconnect(kPortalService, request_path, kRequestInterface, QStringLiteral("Response"), &response,
                 SLOT(OnResponse(uint, QVariantMap)));
  if (!response.answered) {
    // Left open, the request would still photograph later: close it.
    bus.asyncCall(
        QDBusMessage::createMethodCall(kPortalService, request_path, kRequestInterface, QStringLiteral("Close")));
    return fail(Reason::kTechnical, QStringLiteral("the desktop portal did not answer in time"));
  }
  const QUrl uri(response.results.value(QStringLiteral("uri")).toString());
  // Whatever the answer, a file the portal wrote for us does not stay.
  const QString file = uri.isLocalFile() ? uri.toLocalFile() : QString();
  if (response.code != 0) {
    if (!file.isEmpty()) QFile::remove(file);
    // 1 is the player's refusal; KDE's backend answers 1 too when it cannot save the picture
    // (its Pictures folder is missing).
    if (response.code == 1)
      return fail(Reason::kPlayerRefused, QStringLiteral("the screenshot was refused or could not be saved"));
    return fail(Reason::kDesktopRefused, QStringLiteral("the desktop could not take the screenshot"));
  }
  if (file.isEmpty()) return fail(Reason::kTechnical, QStringLiteral("the desktop portal gave no file"));
  QImage image(file);
  QFile::remove(file);
  if (image.isNull()) return fail(Reason::kTechnical, QStringLiteral("the desktop portal's picture cannot be read"));
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace platform::qt::wayland

#include "WaylandScreenshot.moc"
