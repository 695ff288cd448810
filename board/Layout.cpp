// The board's layout: its window, component tree, properties and events, read when the board
// is created.
#include "board/Form1.h"

#include <string>

#include "board/Texts.h"

namespace board {

namespace {

// A caption as the layout writes it: in single quotes, a quote inside doubled.
std::string Quoted(std::string_view text) {
  // Quotes a caption as the layout reads it: single quotes around it and each quote inside
  // doubled, so It's becomes 'It''s' and an empty text becomes ''; no other character is escaped.
  std::string quoted = "'";
  // Works on single bytes: only a byte equal to the ASCII quote is doubled, and every other byte
  // is copied as it is.
  for (char c : text) {
    // The extra quote goes just before the original, so every quote in the text comes out as a
    // pair.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  // The closing quote is added after the loop, so even an empty caption yields a complete pair.
  return quoted + "'";
}

}  // namespace

// Assembled once; the captions are the player's texts.
std::string_view Form1Layout() {
  // Built on the first call only and kept as a function-local static, so the returned view stays
  // valid for the process; raw text alternates with Quoted captions from the player's texts. The
  // form is borderless, black and maximized at -4, -4, with a 640 by 433 client. Panel1 fills it,
  // its stretched picture above a 17-pixel bar, 416 + 17 = 433; Panels 3, 5 and 7 follow the same
  // sum, 80, 64 and 88 plus 17 making 97, 81 and 105.
  static const std::string layout = R"(
object Form1: TForm1
  Left = -4
  Top = -4
  BorderIcons = []
  BorderStyle = bsNone
  Caption = )" + Quoted(text::kBoardCaption) +
                                    R"(
  ClientHeight = 433
  ClientWidth = 640
  Color = clBlack
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  WindowState = wsMaximized
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  OnDblClick = FormDblClick
  OnMouseMove = FormMouseMove
  PixelsPerInch = 96
  TextHeight = 12
  object Label5: TLabel
    Left = 8
    Top = 8
    Width = 81
    Height = 12
    Alignment = taCenter
    AutoSize = False
    Caption = )" + Quoted(text::kRetireLabel) +
                                    R"(
    Color = clGray
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clRed
    Font.Height = -12
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = []
    ParentColor = False
    ParentFont = False
    Visible = False
    OnClick = Label5Click
    OnMouseMove = Label5MouseMove
  end
  object Label6: TLabel
    Left = 8
    Top = 24
    Width = 81
    Height = 12
    Alignment = taCenter
    AutoSize = False
    Caption = )" + Quoted(text::kVersionLabel) +
                                    R"(
    Color = clGray
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clRed
    Font.Height = -12
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = []
    ParentColor = False
    ParentFont = False
    Visible = False
    OnClick = Label6Click
    OnMouseMove = Label6MouseMove
  end
  object Label7: TLabel
    Left = 8
    Top = 40
    Width = 81
    Height = 12
    Alignment = taCenter
    AutoSize = False
    Caption = )" + Quoted(text::kHelpLabel) +
                                    R"(
    Color = clGray
    Font.Charset = SHIFTJIS_CHARSET
    Font.Color = clRed
    Font.Height = -12
    Font.Name = 'ＭＳ Ｐゴシック'
    Font.Style = []
    ParentColor = False
    ParentFont = False
    Visible = False
    OnClick = Label7Click
    OnMouseMove = Label7MouseMove
  end
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 640
    Height = 433
    Align = alClient
    BevelOuter = bvNone
    TabOrder = 0
    object Image1: TImage
      Left = 0
      Top = 0
      Width = 640
      Height = 416
      Align = alClient
      Stretch = True
    end
    object Panel2: TPanel
      Left = 0
      Top = 416
      Width = 640
      Height = 17
      Align = alBottom
      TabOrder = 0
      object Label1: TLabel
        Left = 5
        Top = 2
        Width = 26
        Height = 12
        AutoSize = False
        Caption = )" + Quoted(text::kClickLabel) +
                                    R"(
        Color = clAqua
        Font.Charset = SHIFTJIS_CHARSET
        Font.Color = clWindowText
        Font.Height = -12
        Font.Name = 'ＭＳ Ｐゴシック'
        Font.Style = []
        ParentColor = False
        ParentFont = False
        Visible = False
        OnMouseDown = Label1MouseDown
      end
    end
  end
  object Panel3: TPanel
    Left = 144
    Top = 40
    Width = 161
    Height = 97
    BevelOuter = bvNone
    TabOrder = 1
    Visible = False
    object Image2: TImage
      Left = 0
      Top = 0
      Width = 161
      Height = 80
      Align = alClient
      Stretch = True
    end
    object Panel4: TPanel
      Left = 0
      Top = 80
      Width = 161
      Height = 17
      Align = alBottom
      TabOrder = 0
      object Label2: TLabel
        Left = 5
        Top = 2
        Width = 26
        Height = 12
        AutoSize = False
        Caption = )" + Quoted(text::kClickLabel) +
                                    R"(
        Color = clYellow
        Font.Charset = SHIFTJIS_CHARSET
        Font.Color = clBlack
        Font.Height = -12
        Font.Name = 'ＭＳ Ｐゴシック'
        Font.Style = []
        ParentColor = False
        ParentFont = False
        OnMouseDown = Label2MouseDown
      end
    end
  end
  object Panel5: TPanel
    Left = 144
    Top = 144
    Width = 137
    Height = 81
    BevelOuter = bvNone
    TabOrder = 2
    Visible = False
    object Image3: TImage
      Left = 0
      Top = 0
      Width = 137
      Height = 64
      Align = alClient
      Stretch = True
    end
    object Panel6: TPanel
      Left = 0
      Top = 64
      Width = 137
      Height = 17
      Align = alBottom
      TabOrder = 0
      object Label3: TLabel
        Left = 5
        Top = 2
        Width = 26
        Height = 12
        AutoSize = False
        Caption = )" + Quoted(text::kClickLabel) +
                                    R"(
        Color = clLime
        Font.Charset = SHIFTJIS_CHARSET
        Font.Color = clWindowText
        Font.Height = -12
        Font.Name = 'ＭＳ Ｐゴシック'
        Font.Style = []
        ParentColor = False
        ParentFont = False
        OnMouseDown = Label3MouseDown
      end
    end
  end
  object Panel7: TPanel
    Left = 280
    Top = 168
    Width = 137
    Height = 105
    BevelOuter = bvNone
    TabOrder = 3
    Visible = False
    object Image4: TImage
      Left = 0
      Top = 0
      Width = 137
      Height = 88
      Align = alClient
      Stretch = True
    end
    object Panel8: TPanel
      Left = 0
      Top = 88
      Width = 137
      Height = 17
      Align = alBottom
      TabOrder = 0
      object Label4: TLabel
        Left = 5
        Top = 2
        Width = 26
        Height = 12
        AutoSize = False
        Caption = )" + Quoted(text::kClickLabel) +
                                    R"(
        Color = clRed
        Font.Charset = SHIFTJIS_CHARSET
        Font.Color = clWindowText
        Font.Height = -12
        Font.Name = 'ＭＳ Ｐゴシック'
        Font.Style = []
        ParentColor = False
        ParentFont = False
        OnMouseDown = Label4MouseDown
      end
    end
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 50
    OnTimer = Timer1Timer
  end
end
)";
  // The text handed back carries start states the animation relies on: Panels 3, 5 and 7, Label1
  // and the menu labels start hidden until Split shows them, and Split overwrites those panels'
  // bounds with Panel1's, so their numbers here only matter before the split. The menu labels sit
  // 16 pixels apart at tops 8, 24 and 40. Labels 2 to 4 have no Visible line, so they appear with
  // their desktops. Timer1 starts disabled at a 50 ms interval, so no tick runs until code enables
  // it.
  return layout;
}

}  // namespace board
