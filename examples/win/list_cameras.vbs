' Lists the cameras on the bus with the bus control, and opens each one with a camera
' control to show what it is.
'
'   cscript //nologo list_cameras.vbs
Option Explicit

Dim bus, cam, hi, lo, n
Set bus = CreateObject("KamControl.KamComm")
WScript.Echo "camera library revision " & Hex(bus.GetKAMRevision)

' The list ends with the pair (0, 0).
bus.GetFirstCameraUID hi, lo
n = 0
Do While hi <> 0 Or lo <> 0
    n = n + 1
    Set cam = CreateObject("KamControl.KamCamera")
    cam.OpenUIDCamera hi, lo
    WScript.Echo "camera " & n & ": " & Hex8(hi) & Hex8(lo) & "  " & cam.VenderName & " " & cam.ModelName
    cam.CloseCamera
    Set cam = Nothing
    bus.GetNextCameraUID hi, lo
Loop
WScript.Echo n & " camera(s) on the bus"
If n = 0 Then WScript.Echo "(expected at least the simulated cameras)"
WScript.Echo "example finished"

Function Hex8(v)
    Hex8 = Right("0000000" & Hex(v), 8)
End Function
