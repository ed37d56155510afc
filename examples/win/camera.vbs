' Opens the first camera and walks through it: names, modes, features, the view.
'
'   cscript //nologo camera.vbs
Option Explicit

' Values of the type library's enumerations that this script uses.
Const KAMA_QVGA = 1, KAMA_VGA_YUV2 = 3, KAMA_VGA_RGB = 4, KAMA_UXGA_YUV = 19
Const KAMA_Fps_15 = 3, KAMA_Fps_30 = 4
Const KAMA_BRIGHTNESS = 0, KAMA_SHUTTER = 7, KAMA_GAIN = 8, KAMA_IRIS = 9

Dim cam
Set cam = CreateObject("KamControl.KamCamera")
cam.OpenCamera
WScript.Echo "opened " & cam.VenderName & " " & cam.ModelName & " (connected: " & cam.Connect & ")"

Dim hi, lo
cam.GetUID hi, lo
WScript.Echo "unique ID " & Hex(hi) & ":" & Hex(lo) & ", speed " & cam.Speed

' ---- video modes ----
Dim std, mode, rate, ext, colour, filter, w, h
cam.GetNowMode std, mode, rate, ext, colour, filter
cam.GetImageSize w, h
WScript.Echo "mode: standard " & std & ", mode " & mode & ", rate " & rate & ", image " & w & " x " & h
WScript.Echo "offers QVGA at 30/s: " & cam.StdMode(KAMA_QVGA, KAMA_Fps_30) & _
             ", VGA RGB at 15/s: " & cam.StdMode(KAMA_VGA_RGB, KAMA_Fps_15) & _
             ", UXGA at 15/s: " & cam.StdMode(KAMA_UXGA_YUV, KAMA_Fps_15)
cam.SetStdMode KAMA_QVGA, KAMA_Fps_30
cam.GetImageSize w, h
WScript.Echo "after SetStdMode QVGA: " & w & " x " & h & Expect(w * h, 320 * 240)
Dim i, n, mw, mh
n = cam.GetExtModeCount
For i = 0 To n - 1
    cam.GetExtModeRect i, mw, mh
    WScript.Echo "extended mode " & i & ": up to " & mw & " x " & mh
Next
cam.SetStdMode KAMA_VGA_YUV2, KAMA_Fps_30

' ---- features: set, then read back ----
Dim f, names, values, mn, mx
names = Array("brightness", "shutter", "gain", "iris")
f = Array(KAMA_BRIGHTNESS, KAMA_SHUTTER, KAMA_GAIN, KAMA_IRIS)
values = Array(100, 2000, 300, 5)
For i = 0 To UBound(f)
    If cam.FeaturePresence(f(i)) Then
        cam.FeatureValue f(i), mn, mx
        cam.SetFeatureValue f(i), values(i)
        WScript.Echo names(i) & ": range " & mn & " to " & mx & ", set " & values(i) & ", reads " & _
                     cam.GetFeatureValue(f(i)) & " (on: " & cam.GetFeatureOn(f(i)) & ")" & _
                     Expect(cam.GetFeatureValue(f(i)), values(i))
    Else
        WScript.Echo names(i) & ": not present"
    End If
Next
cam.SetFeatureAbsValue KAMA_GAIN, 6.5
WScript.Echo "gain in dB: set 6.5, reads " & cam.GetFeatureAbsValue(KAMA_GAIN) & Expect(cam.GetFeatureAbsValue(KAMA_GAIN), 6.5)
cam.SetFeatureAuto KAMA_SHUTTER
WScript.Echo "shutter automatic: " & cam.GetFeatureAuto(KAMA_SHUTTER)

' ---- the view ----
cam.StartView
WScript.Echo "view started"
' The capture thread converts frames meanwhile; the camera answers as before.
Dim t
t = Timer
Do While Timer - t < 0.3 And Timer >= t
    cam.GetFeatureValue KAMA_BRIGHTNESS
Loop
cam.StopView
WScript.Echo "view stopped"
cam.CloseCamera
WScript.Echo "example finished"

' A read-back that differs from what was set is worth a remark.
Function Expect(got, want)
    If got = want Then Expect = "" Else Expect = " (expected " & want & ")"
End Function
