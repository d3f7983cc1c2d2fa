object F: TQuitTakingForm
  Width = 200
  Height = 100
  OnActivate = TakeQuit
end
