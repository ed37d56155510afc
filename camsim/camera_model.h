// The simulated IIDC camera: what a camera kind offers (modes, features, trigger, memory
// channels) and the state of one camera on the bus. The library lock guards every Camera.
#ifndef KAMSIM_CAMERA_MODEL_H
#define KAMSIM_CAMERA_MODEL_H

#include "../camlib/kam.h"

#include <chrono>
#include <memory>
#include <vector>

namespace kamsim {

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

// ---- pixel formats ----
struct PixelFormat {
    uint8_t groupPixels; // pixels of one packed group (YUV 4:1:1: 4, YUV 4:2:2: 2, else 1)
    uint8_t groupBytes;  // bytes of that group
    uint8_t depth;       // bits of one sample's word, 8 or 16
};
// Significant bits of the sensor: 16-bit words carry them in their upper bits.
constexpr uint32_t kSensorBits = 12;
const PixelFormat &FormatOf(uint32_t colorId); // colorId below KAM_COLORID_COUNT
// Bytes of image data of one frame.
uint64_t FrameBytes(uint32_t colorId, uint32_t width, uint32_t height);

// ---- standard modes ----
struct StdModeInfo {
    uint16_t width, height;
    uint8_t colorId;
    uint8_t format, mode; // IIDC format and mode number
    // Quadlets of one isochronous packet at each KAM_FPS, as IIDC fixes them (0: no such rate).
    uint16_t quadlets[KAM_FPS_COUNT];
};
extern const StdModeInfo kStdModes[KAM_STDMODE_COUNT];
extern const double kFrameRates[KAM_FPS_COUNT]; // frames per second of each KAM_FPS
// The standard mode at IIDC (format, mode), or -1.
int StdModeFromIidc(uint32_t format, uint32_t mode);

// ---- the bus ----
constexpr uint32_t kIsoCycleHz = 8000; // isochronous cycles per second
// Isochronous speeds as the ISO_SPEED field codes them; the simulated cameras go up to S400.
enum : uint32_t { kS100 = 0, kS200 = 1, kS400 = 2, kCameraSpeed = kS400 };
// Bandwidth is counted in allocation units, the time of one quadlet at S1600; one cycle
// leaves this many for isochronous packets, for all cameras together.
constexpr uint32_t kCycleUnits = 4915;
constexpr uint32_t kPacketOverheadQuadlets = 3; // packet header, header CRC, data CRC
// The largest isochronous payload at a speed: 1024 bytes at S100, doubling with each step.
constexpr uint32_t MaxPayloadBytes(uint32_t speed) { return 1024u << speed; }
// Allocation units one packet of that payload takes per cycle at that speed.
constexpr uint32_t BandwidthUnits(uint32_t packetBytes, uint32_t speed)
{
    return ((packetBytes + 3) / 4 + kPacketOverheadQuadlets) << (4 - speed);
}
constexpr uint32_t kMaxNodes = 64;
constexpr double kMaxFrameRate = 240.0;

// ---- what a camera kind offers ----
struct ExtModeSheet {
    uint16_t maxWidth, maxHeight; // 0: mode absent
    uint16_t unitWidth, unitHeight;
    uint16_t unitPosX, unitPosY;
    uint16_t colorMask;   // bit c: KAM_COLORID c offered
    uint8_t defaultColor; // KAM_COLORID
    uint8_t sensorFilter; // KAM_CFILTERMODE of the sensor's colour filter, fixed
    uint16_t unitPacket;  // bytes per packet-size count
};

struct FeatureSheet {
    bool present;
    uint32_t caps; // the layout's capability field: KAM_CAP_* bits, the trigger's KAM_TCAP_* word
    uint16_t min, max;
    float absMin, absMax;
    uint16_t defaults[3]; // default values (white balance: UB, VR; shading: R, G, B; temperature: target)
    uint16_t targets[3];  // where automatic and one-push control take the values
    bool onByDefault;
};

struct CameraSheet {
    const char *vendor;
    const char *model;
    uint32_t stdModeMask;               // bit m: standard mode m offered
    uint8_t maxRate[KAM_STDMODE_COUNT]; // highest KAM_FPS of each offered mode
    uint8_t defaultStdMode, defaultRate;
    ExtModeSheet extModes[KAM_EXTMODE_COUNT];
    FeatureSheet features[KAM_FEATURE_COUNT];
    bool oneShot, multiShot, power;
    uint8_t memoryChannelCount; // user channels 1..n; channel 0 holds the factory settings
};
const CameraSheet *SheetOf(uint32_t kind); // null for an unknown kind

// ---- settings a memory channel holds ----
struct ExtSettings {
    uint16_t posX, posY, width, height;
    uint8_t colorId, filter;
    uint32_t packetBytes;
};

struct FeatureState {
    bool on, autoMode, absMode;
    uint16_t values[3];
    float absValue;
};

struct TriggerState {
    bool on, polarity;
    uint8_t source, mode;
    uint16_t parameter;
};

struct Settings {
    bool standard;
    uint8_t stdMode, stdRate, extMode;
    ExtSettings extModes[KAM_EXTMODE_COUNT];
    FeatureState features[KAM_FEATURE_COUNT];
    TriggerState trigger;
    uint16_t multiShotCount;
};

// The frame geometry and timing of a camera's current mode.
struct ModeGeometry {
    bool standard;
    uint16_t posX, posY, width, height;
    uint32_t colorId, filter;
    uint32_t rawLength, bufferLength;
    uint32_t packetBytes, packetsPerFrame;
    double fps;
    uint16_t maxX, maxY, unitX, unitY, unitPosX, unitPosY;
};

// A precomputed frame of the scene for one geometry and look; frames are cut out of it
// at an offset that moves with the frame number.
struct Scene;

struct Session;

// What a camera sends with ISO_EN 0, numbered as KAMIsoStart's mode numbers them.
enum : uint32_t { kNoShot = 0, kOneShotKind = 1, kMultiShotKind = 2 };

class Camera {
public:
    Camera(uint32_t kind, uint32_t uidHigh, uint32_t uidLow);

    const uint32_t kind;
    const uint32_t uidHigh, uidLow;
    const CameraSheet &sheet;

    bool present = true; // on the bus
    bool powered = true;
    Settings settings;
    Settings memoryChannels[16];
    Session *session = nullptr; // the open handle, if any

    // isochronous transfer: what the library holds and listens to...
    bool isoAllocated = false;
    uint32_t isoChannel = 0;   // the channel the library allocated and listens on
    uint32_t isoBandwidth = 0; // allocation units held
    bool started = false;      // the library receives (KAMIsoStart until KAMIsoStop)
    // ...and what the camera's ISO_CHANNEL, ISO_EN and ONE_SHOT registers say
    uint32_t sendChannel = 0;
    uint32_t sendSpeed = kCameraSpeed;
    bool isoEnabled = false;                        // ISO_EN: sending continuously
    uint32_t shotKind = kNoShot;                    // a one-shot or multi-shot under way (ISO_EN 0 only)
    uint32_t shotsLeft = 0;                         // frames of that shot still to send
    uint32_t format7Errors[KAM_EXTMODE_COUNT] = {}; // VALUE_SETTING error flags of each extended mode
    uint32_t framesOwed = 0;                        // triggered frames not yet sent
    uint32_t triggerEdges = 0;                      // trigger edges counted towards the next frame
    bool softTriggerLevel = false;                  // level of the software trigger
    uint8_t memSaveChannel = 0;                     // the channel MEMORY_SAVE writes to
    uint8_t memLoaded = 0;                          // the channel last loaded
    uint32_t frameCounter = 0;
    SimTime nextDue{};

    // time-driven behaviour of the features
    SimTime onePushEnd[KAM_FEATURE_COUNT] = {};
    bool onePushBusy[KAM_FEATURE_COUNT] = {};
    SimTime autoStep[KAM_FEATURE_COUNT] = {};
    uint16_t temperatureNow = 0;
    SimTime temperatureStep{};

    std::vector<uint32_t> extRegs;
    uint32_t configRom[KAM_CONFIGROM_QUADLETS];

    std::shared_ptr<const Scene> scene; // of the current geometry and look, if made

    // ---- modes (modes.cpp) ----
    ModeGeometry Geometry() const;
    ModeGeometry Geometry(const Settings &settings) const; // as if the camera had these settings
    bool StdModeOffered(uint32_t mode, uint32_t rate) const;
    bool ExtModeOffered(uint32_t mode, uint32_t colorId, uint32_t filter) const;
    // Takes next as the settings unless the bandwidth it needs is not free (then RESOURCE_ERROR).
    uint32_t Apply(const Settings &next);
    // Status of a mode change to m (0: done).
    uint32_t SetMode(const KAM_CAMERAMODE &m);
    // Allocation units that transfer in the current mode needs at the camera's speed.
    uint32_t BandwidthNeed() const;
    uint32_t SetArea(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    uint32_t SetPacketCount(uint32_t count, uint32_t *packetBytes);
    // MaxBytePerPacket of extended mode m: what one packet at the camera's speed carries,
    // no more than the frame needs.
    uint32_t MaxPacketBytes(uint32_t mode) const;
    // The largest packet of the current extended mode that the free bandwidth still takes.
    uint32_t FreePacketBytes() const;
    // Frames per second of the current mode at its fastest (trigger mode 3 counts in these).
    double FastestFps() const;
    uint32_t DataDepth() const; // significant bits of a sample in the current mode
    void FillImageInfo(KAM_IMAGEINFO *info) const;
    void FillExtModeInfo(KAM_EXTMODEINFO *info) const;

    // ---- features (features.cpp) ----
    void Advance(SimTime now); // one-push completion, automatic control, temperature
    void Initialise();         // factory settings
    uint32_t CheckFeature(KAM_CHECKFEATURE *rec);
    uint32_t GetFeature(KAM_GETFEATUREVALUE *rec);
    uint32_t SetFeature(const KAM_SETFEATUREVALUE *rec);
    uint32_t SoftTrigger(uint32_t value);
    // ONE_SHOT or MULTI_SHOT (count frames): acts only while ISO_EN is 0.
    uint32_t StartShots(uint32_t count, uint32_t kind);
    uint32_t SaveMem(uint32_t channel);
    uint32_t LoadMem(uint32_t channel);
    bool TriggerGated() const; // frames come only on a trigger
    bool Sending() const;      // the camera would send a frame now, given a buffer
    bool Heard() const;        // what the camera sends reaches the library's requests
    // The library receives or the camera sends: modes and areas stay as they are.
    bool Streaming() const { return started || isoEnabled; }
    void FrameSent(); // a frame left the camera
    float AbsOf(uint32_t id, uint16_t value) const;
    uint16_t ValueOfAbs(uint32_t id, float abs) const;

    // ---- registers (registers.cpp) ----
    uint32_t ReadRegister(uint32_t offset, uint32_t *value);
    uint32_t WriteRegister(uint32_t offset, uint32_t value);
    uint32_t ReadExtRegister(uint32_t offset, uint32_t *value);
    uint32_t WriteExtRegister(uint32_t offset, uint32_t value);

private:
    void BuildConfigRom(); // config_rom.cpp
};

// What camlib's feature table says of feature id (below KAM_FEATURE_COUNT).
inline uint32_t LayoutKind(uint32_t id) { return KamFeatureInfo(id)->Layout; }
inline const KAM_FEATURELAYOUTINFO &LayoutOf(uint32_t id) { return *KamLayoutInfo(LayoutKind(id)); }
// The trigger's state is its own (TriggerState), set and shown through its own fields.
inline bool IsTrigger(uint32_t id) { return LayoutKind(id) == KAM_LAYOUT_TRIGGER; }
// Whether a feature's capability field offers a KAM_CAP_* capability.
inline bool Offers(const FeatureSheet &f, uint32_t id, uint32_t capability)
{
    return (f.caps & KamLayoutCapability(LayoutKind(id), capability)) != 0;
}

// Linear map between a feature's value range and its absolute range.
float AbsFromValue(const FeatureSheet &f, uint16_t value);
uint16_t ValueFromAbs(const FeatureSheet &f, float abs);

// Factory settings of a camera kind.
Settings FactorySettings(const CameraSheet &sheet);

// What a scene is made from: the geometry and what the features do to the picture,
// quantised so that equal recipes compare equal.
struct SceneRecipe {
    uint16_t width, height, posX, posY, maxX, maxY;
    uint32_t colorId, filter;
    int32_t exposure;   // x1000
    int32_t brightness; // offset in 8-bit levels x10
    int32_t gain[3];    // per channel x1000 (light, white balance, shading)
    int32_t saturation; // x1000
    int32_t colour;     // the sensor sees colour
    bool operator==(const SceneRecipe &o) const;
};
// With the library lock held (reads the camera).
SceneRecipe RecipeOf(const Camera &cam, const ModeGeometry &g);
// Without the lock: renders one period of the scene (scene.cpp).
std::shared_ptr<const Scene> MakeScene(const SceneRecipe &r);
bool SceneIs(const Scene &scene, const SceneRecipe &r);
// Writes frame frameNo of the scene into dst (at most length bytes).
void CutFrame(const Scene &scene, uint32_t frameNo, void *dst, uint32_t length);

// IEEE 1212 CRC-16 over quadlets.
uint16_t RomCrc16(const uint32_t *quadlets, uint32_t count);

} // namespace kamsim

#endif
