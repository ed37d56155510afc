' How the controls' result codes reach a script: a failing method raises a run-time error
' whose number is the result code, a failure code 0x8004xxxx that carries the camera
' library's status in its low 16 bits.
'
'   cscript //nologo errors.vbs
Option Explicit

' Statuses this script meets (the type library's _STATUS_RTNCODE).
Const STATUSKAMA_OPENED = 4, STATUSKAMA_NO_OPEN = 6, STATUSKAMA_VALUE_ERROR = 12
Const STATUSKAMA_STARTED_ERROR = 18, STATUSKAMA_NOTSTART_ERROR = 19
Const KAMA_SHUTTER = 7

Dim cam
Set cam = CreateObject("KamControl.KamCamera")

On Error Resume Next
cam.StartView
Report "StartView without a camera", STATUSKAMA_NO_OPEN

On Error GoTo 0
cam.OpenCamera
On Error Resume Next
cam.OpenCamera
Report "OpenCamera twice", STATUSKAMA_OPENED

cam.SetFeatureValue KAMA_SHUTTER, 5000
Report "a shutter value out of range", STATUSKAMA_VALUE_ERROR

On Error GoTo 0
cam.StartView
On Error Resume Next
cam.StartView
Report "StartView while the view runs", STATUSKAMA_STARTED_ERROR
On Error GoTo 0
cam.StopView
cam.CloseCamera

' Without "On Error Resume Next" the same error stops a script; here it is caught in a
' function of its own.
WScript.Echo "Connect after CloseCamera gives " & Describe(TryConnect(cam))
WScript.Echo "example finished"

Sub Report(what, expected)
    Dim status
    status = Err.Number And &HFFFF&
    WScript.Echo what & ": error " & Hex(Err.Number) & ", status " & status & Check(status, expected)
    Err.Clear
End Sub

Function Check(status, expected)
    If status = expected Then Check = "" Else Check = " (expected " & expected & ")"
End Function

Function TryConnect(c)
    On Error Resume Next
    Dim v
    v = c.Connect
    TryConnect = Err.Number
    Err.Clear
End Function

Function Describe(number)
    If number = 0 Then
        Describe = "no error"
    ElseIf (number And &HFFFF0000) = &H80040000 Then
        Describe = "error " & Hex(number) & " (status " & (number And &HFFFF&) & ")"
    Else
        Describe = "error " & Hex(number)
    End If
End Function
