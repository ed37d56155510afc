// What a JScript host can and cannot do with the controls, shown rather than told:
//
//   cscript //nologo camera.js
//
// JScript passes every argument by value. A method's [out, retval] parameter is the call's
// value and works. A plain [out] parameter needs a variable the method can write, which
// JScript cannot pass: the value given takes its place, and what the method wrote is
// dropped, so the script's variables keep their values (under Wine the call returns 0).
// JScript arrays are no automation arrays: the array forms (GetRawImageArray,
// GetBitMapImageArray, ...) refuse them with a type mismatch (0x80020005).
var KAMA_BRIGHTNESS = 0, KAMA_GAIN = 8;
var DISP_E_TYPEMISMATCH = 0x80020005, STATUS_NO_OPEN = 0x80040006;
var failures = 0;

function hex(n) {
    return "0x" + ((n < 0 ? n + 0x100000000 : n).toString(16).toUpperCase());
}
function expect(what, got, want) {
    if (got !== want) {
        WScript.Echo("  expected " + want + " for " + what + ", got " + got);
        failures++;
    }
}
// Calls f; gives the error code it raised (0 if none).
function codeOf(f) {
    try {
        f();
        return 0;
    } catch (e) {
        return e.number < 0 ? e.number + 0x100000000 : e.number;
    }
}

var bus = new ActiveXObject("KamControl.KamComm");
var cam = new ActiveXObject("KamControl.KamCamera");

// A failure is an exception whose number is the result code.
var code = codeOf(function () { cam.Speed(); });
WScript.Echo("Speed before open: " + hex(code));
expect("Speed before open", code, STATUS_NO_OPEN);

cam.OpenCamera();
// [out, retval] works: the value comes back as the call's value.
WScript.Echo("opened " + cam.VenderName() + " " + cam.ModelName() + ", speed " + cam.Speed());
WScript.Echo("library revision " + hex(bus.GetKAMRevision()));
cam.SetFeatureValue(KAMA_BRIGHTNESS, 100);
var b = cam.GetFeatureValue(KAMA_BRIGHTNESS);
WScript.Echo("brightness set 100, reads " + b);
expect("brightness", b, 100);
// Booleans answer 1 for true; JScript turns any non-zero boolean into true.
var present = cam.FeaturePresence(KAMA_GAIN);
WScript.Echo("gain present: " + present);
expect("FeaturePresence", present, true);

// Plain [out] parameters: the values do not come back. Whether the call itself runs (0) or
// is refused as a type mismatch is the automation layer's: under Wine it runs.
var w = -1, h = -1;
code = codeOf(function () { cam.GetImageSize(w, h); });
WScript.Echo("GetImageSize(w, h): " + hex(code) + ", w and h still " + w + ", " + h);
expect("GetImageSize from JScript", code === 0 || code === DISP_E_TYPEMISMATCH, true);
expect("w after GetImageSize", w, -1);
var hi = -1, lo = -1;
code = codeOf(function () { bus.GetFirstCameraUID(hi, lo); });
WScript.Echo("GetFirstCameraUID(hi, lo): " + hex(code) + ", hi and lo still " + hi + ", " + lo);
expect("hi after GetFirstCameraUID", hi, -1);

// The array forms: a JScript array is no byte array.
cam.StartView();
var info = [], bits = [];
code = codeOf(function () { cam.GetBitMapImageArray(1000, info, 0, bits, 0); });
WScript.Echo("GetBitMapImageArray with JScript arrays: " + hex(code));
expect("GetBitMapImageArray from JScript", code, DISP_E_TYPEMISMATCH);
cam.StopView();
cam.CloseCamera();
WScript.Echo("so: from JScript use the methods whose result is their value; take sizes, unique IDs and frames through a host that passes variables (VBScript, VBA, C++)");
WScript.Echo(failures ? "example finished with " + failures + " failure(s)" : "example finished");
