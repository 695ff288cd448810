// Every text the game says to the player, in UTF-8. Nothing else in the program words one.
//
// Two kinds of text reach the player from below the game, worded where they arise: the
// framework's error messages, in English (forms/: a value of the score record that cannot be
// read, written or saved, a window that cannot be made, a layout that cannot be read), shown
// in its error box; and a platform's own account of a photograph that broke (the detail of a
// technical failure, in English), which the game puts inside its own sentence. The boxes'
// buttons are the system's own (Qt's translations on Linux). The lines the backends print for
// the tests and the benchmark (vortrane-..., "vortrane: ...") are logs.
#pragma once

#include <string>
#include <string_view>

namespace board::text {

inline constexpr const char* kApplicationTitle = "QX-Nembrolix Vortrane";
inline constexpr const char* kEndingTitle = "Nembrolix SS";
inline constexpr const char* kRetiredTitle = "えっ？ リタイア？";

// The captions the layout (board/Layout.cpp) gives the board and its labels.
inline constexpr const char* kBoardCaption = "QX-Nembrolix Vortrane";
inline constexpr const char* kRetireLabel = "リタイア";
inline constexpr const char* kVersionLabel = "バージョン情報";
inline constexpr const char* kHelpLabel = "説明";
inline constexpr const char* kClickLabel = "Click";

inline constexpr const char* kAlreadyRunning = "すでに起動しています。";
inline constexpr const char* kAlreadyRunningCaption = "VT - mutex";

inline constexpr const char* kGameCaption = "VT";
inline constexpr const char* kWarningCaption = "QX-Nembrolix Vortrane - Warning!";
inline constexpr const char* kProcessorNote =
    "このプログラムは Pentium 以上で実行することを奨励しています。それ未満のコンピュータでは、"
    "動作が鈍る可能性があります。";
inline constexpr const char* kDoubleSpeed = "ダブルスピードでチャレンジ！";
inline constexpr const char* kDoubleSpeedCaption = "作者の企み";
inline constexpr const char* kContentWarning =
    "このプログラムには過激な表現やグロテスクな表現が含まれているため、次に示されるような方の実行は"
    "おすすめできません。\n\n"
    "  ・18歳未満の方\n"
    "  ・妊娠中の方\n"
    "  ・アルコールを接種された方\n"
    "  ・心臓の弱い方\n"
    "  ・高血圧の方\n"
    "  ・お風呂上がりの方\n"
    "  ・物事に対して過剰に激怒する方\n"
    "  ・前作 QX-Nembrolix を知らない方";

inline constexpr const char* kSplitDone = "Active化完了！";

// The three answers of each desktop, A to D.
inline constexpr const char* kHitAnswers[4][3] = {
    {"１回ぐらいじゃくたばりませんよ", "ほほぅ、なかなかやりますね", "うぎゃ！"},
    {"かすっただけですね", "２回やるとは、ちょこざいな", "わぁ、止められた"},
    {"まぐれまぐれ･･･", "惜しい、あと少し！", "おめでとう"},
    {"やだよ～ん", "まだまだ", "３度目の正直"},
};

inline constexpr const char* kEndingWarning = "危険ですから、まねしないようにしてください。";
inline constexpr const char* kEndingWarningCaption = "良い子の皆様へ";

inline constexpr const char* kRetireQuestion = "リタイアしますか？";
inline constexpr const char* kRetireCaption = "ヘタレ";
inline constexpr const char* kWinsPiece = " 勝 ";
inline constexpr const char* kLossesPiece = " 敗です";
inline constexpr const char* kWinStreakPiece = " 連勝中です";
inline constexpr const char* kLossStreakPiece = " 連敗中です";

inline constexpr const char* kVersionCaption = "バージョン情報";
inline constexpr const char* kVersionText = " QX-Nembrolix Vortrane\n\nVersion 2.05";
inline constexpr const char* kMakersNotice = "(C) Telquarin  遊びで作ったジョークソフトです。";
inline constexpr const char* kHelp =
    "４つのアクティブ（活動的な）デスクトップの下にある[Click]を３回クリックしてください。";

// The program's notes about the platform it runs on, beside the game's own texts: in Japanese
// for a user whose language is Japanese, in English for everyone else.
struct LocalText {
  const char* english;
  const char* japanese;
};

// The text in the user's language (its ISO 639 code): Japanese for "ja", English for any other.
inline const char* InLanguage(const LocalText& text, std::string_view language) {
  return language == "ja" ? text.japanese : text.english;
}

// text with its %1 replaced by filling.
inline std::string Filled(std::string_view text, std::string_view filling) {
  std::string words(text);
  if (const auto at = words.find("%1"); at != std::string::npos) words.replace(at, 2, filling);
  return words;
}

// What the Linux program says when it cannot play on the desktop it was started in. Each
// sentence follows the program's title (kApplicationTitle) and a space; %1 stands for the
// display's name.
inline constexpr LocalText kNoDesktop = {
    "needs a desktop, and there is none here (neither WAYLAND_DISPLAY nor DISPLAY is set).",
    "はデスクトップで遊ぶゲームですが、ここにはデスクトップがありません（WAYLAND_DISPLAY も DISPLAY も"
    "設定されていません）。"};
inline constexpr LocalText kCannotOpenWaylandDisplay = {"cannot open the Wayland display \"%1\".",
                                                        "は Wayland ディスプレイ「%1」に接続できません。"};
inline constexpr LocalText kCannotOpenX11Display = {"cannot open the X11 display \"%1\".",
                                                    "は X11 ディスプレイ「%1」に接続できません。"};
inline constexpr LocalText kStartFromDesktop = {"Start the game from a graphical desktop session.",
                                                "グラフィカルなデスクトップのセッションから起動してください。"};
inline constexpr LocalText kNoSubsurfaces = {
    "cannot show its board: the Wayland compositor lacks subsurfaces or shared memory.",
    "は画面を表示できません。この Wayland コンポジターはサブサーフェスか共有メモリに対応していません。"};
// The game's words when the screen cannot be photographed, after the title and a space, on any
// platform: %1 stands for the reason; then, where the desktop's leave is what was missing, an
// empty line and the advice for that desktop. Shown in a box captioned with the title, and on
// standard error; the game then ends without covering the screen or counting a game.
inline constexpr LocalText kCannotPhotograph = {"cannot play on this desktop: it could not photograph the screen (%1).",
                                                "はこのデスクトップでは遊べません。画面を撮影できませんでした（%1）。"};
// The reasons, as %1 of kCannotPhotograph. A technical failure is told in the platform's own words.
inline constexpr LocalText kPhotographNoArea = {"there was nothing to photograph: the screen is too small",
                                                "撮影する範囲がありません。画面が小さすぎます"};
inline constexpr LocalText kPhotographNoRoute = {"this desktop offers programs no way to photograph it",
                                                 "このデスクトップにはプログラムが画面を撮影する手段がありません"};
inline constexpr LocalText kPhotographDesktopRefused = {"the desktop did not allow it",
                                                        "デスクトップが撮影を許可しませんでした"};
inline constexpr LocalText kPhotographPlayerRefused = {"screenshots were refused",
                                                       "スクリーンショットが拒否されました"};
// GNOME asks once, Deny focused, and remembers the answer for every program that is not
// sandboxed; the command takes the remembered answer back, so that GNOME asks again. Its
// question is in English on a Japanese desktop too (the portal has no Japanese translation),
// so its buttons are named as they read.
inline constexpr const char* kForgetScreenshotAnswer =
    "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
    "--object-path /org/freedesktop/impl/portal/PermissionStore "
    "--method org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot screenshot ''";
inline constexpr LocalText kPhotographAdviceGnome = {
    "GNOME asks once whether applications may take screenshots, and remembers the answer. If the answer was "
    "Deny, run this command in a terminal, start the game again and choose Allow:",
    "GNOME は、アプリケーションにスクリーンショットを許可するかどうかを一度だけ尋ね、その答えを記憶します。"
    "「Deny」（拒否）を選んだ場合は、端末で次のコマンドを実行してからゲームをもう一度起動し、「Allow」（許可）を選んで"
    "ください。"};
inline constexpr LocalText kPhotographAdviceKde = {
    "On KDE Plasma, KWin lets the game photograph the screen once it is installed with its menu entry (its "
    "package, or cmake --install). Otherwise the desktop portal takes the screenshot and saves it in your "
    "Pictures folder, which must exist.",
    "KDE Plasma では、メニュー項目とともにインストールしたゲーム（パッケージ、または cmake --install）に"
    "KWin が画面の撮影を許可します。それ以外の場合はデスクトップポータルが撮影し、画像を「ピクチャ」フォルダに"
    "保存するため、そのフォルダが必要です。"};
inline constexpr LocalText kPhotographAdviceOther = {
    "This desktop needs the desktop portal (xdg-desktop-portal) with a backend that takes screenshots on it, "
    "such as xdg-desktop-portal-wlr on sway and other wlroots desktops. Weston has none.",
    "このデスクトップでは、撮影に対応したバックエンドを備えたデスクトップポータル（xdg-desktop-portal）が"
    "必要です。sway などの wlroots 系デスクトップでは xdg-desktop-portal-wlr がこれにあたります。"
    "Weston には対応するものがありません。"};
// While the game waits for the desktop's photograph, in a window captioned with the title.
inline constexpr LocalText kPhotographAsking = {
    "GNOME will now ask whether applications may take screenshots. To play, choose Allow with the mouse: "
    "the game photographs the desktop only as it starts.",
    "GNOME がスクリーンショットを許可するかどうかを尋ねてきます。遊ぶには、マウスで「Allow」（許可）を選んで"
    "ください。ゲームが撮影するのは起動時のデスクトップだけです。"};
inline constexpr LocalText kPhotographAskingOther = {
    "The desktop will now ask whether the game may take screenshots. To play, allow it: the game photographs "
    "the desktop only as it starts.",
    "デスクトップがスクリーンショットを許可するかどうかを尋ねてきます。遊ぶには許可してください。"
    "ゲームが撮影するのは起動時のデスクトップだけです。"};
inline constexpr LocalText kPhotographWaiting = {"Waiting for the desktop to photograph the screen…",
                                                 "デスクトップが画面を撮影するのを待っています…"};

// Complaints keyed to the number of background double-clicks before the current one.
struct Complaint {
  int count;
  const char* text;
};
inline constexpr Complaint kComplaints[] = {
    {5, "「無」の領域を叩かないでください。"},
    {10, "痛いですから叩かないでください。"},
    {15, "やめてください。"},
    {20, "イタッ！"},
    {25, "お願いだからやめて！"},
    {30, "キレるぞ！"},
    {35, "ゴヒャ！"},
    {40, "..."},
    {50, "..."},
};

}  // namespace board::text
