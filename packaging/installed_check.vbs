' Run after a silent install: both controls come from their ProgIDs as the installer
' registered them, and the camera control works with the installed KAM.dll.
Option Explicit
Dim bus, cam, hi, lo, n
Set bus = CreateObject("KamControl.KamComm")
Set cam = CreateObject("KamControl.KamCamera.1")
n = 0
bus.GetFirstCameraUID hi, lo
Do While hi <> 0 Or lo <> 0
    n = n + 1
    bus.GetNextCameraUID hi, lo
Loop
WScript.Echo "cameras: " & n
cam.OpenCamera
WScript.Echo "opened: " & cam.VenderName & " " & cam.ModelName
cam.CloseCamera
WScript.Echo "installed check finished"
