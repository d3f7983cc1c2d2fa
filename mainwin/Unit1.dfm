object Form1: TForm1
  Left = 39
  Top = 170
  Width = 759
  Height = 375
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnActivate = A
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 8
    Top = 24
    Width = 361
    Height = 249
  end
  object Image2: TImage
    Left = 384
    Top = 24
    Width = 353
    Height = 273
  end
end
