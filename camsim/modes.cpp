// Video modes of the simulated camera: the pixel formats, the standard modes of IIDC formats
// 0 to 2, the extended (format 7) modes with their image area and packet size, and the
// frame geometry and bandwidth that follow from them.
#include "library.h"

#include <math.h>
#include <string.h>

namespace kamsim {

namespace {
// Rows sit in colour id order, because FormatOf() indexes the table with the id. The first two
// numbers are a group of pixels and the bytes it packs into, the third the bits of a sample:
// YUV411 puts 4 pixels into 6 bytes, 1.5 bytes a pixel.
const PixelFormat kFormats[KAM_COLORID_COUNT] = {
    {1, 1, 8},  // MONO
    {4, 6, 8},  // YUV411: U Y0 Y1 V Y2 Y3
    {2, 4, 8},  // YUV422: U Y0 V Y1
    {1, 3, 8},  // YUV444: U Y V
    {1, 3, 8},  // RGB
    {1, 2, 16}, // MONO16
    {1, 6, 16}, // RGB16
    {1, 2, 16}, // SMONO16
    {1, 6, 16}, // SRGB16
    {1, 1, 8},  // RAW
    {1, 2, 16}, // RAW16
};

// The sum is made in 64 bits, so adding unit - 1 cannot wrap a 32-bit length. An exact multiple
// stays as it is: with a unit of 8, 16 gives 16 and 17 gives 24. The unit must not be 0.
uint32_t RoundUp(uint64_t v, uint32_t unit) { return (uint32_t)((v + unit - 1) / unit * unit); }
} // namespace

// The packet of every rate from the IIDC tables of formats 0 to 2: a frame takes
// height x width x bytes / packet packets, sent in 7200 or so of the 8000 cycles a second.
const StdModeInfo kStdModes[KAM_STDMODE_COUNT] = {
    {160, 120, KAMA_YUV444, 0, 0, {0, 0, 15, 30, 60, 120, 240, 480}},          // QQVGA
    {320, 240, KAMA_YUV422, 0, 1, {10, 20, 40, 80, 160, 320, 640, 1280}},      // QVGA
    {640, 480, KAMA_YUV411, 0, 2, {30, 60, 120, 240, 480, 960, 1920, 3840}},   // VGA_YUV1
    {640, 480, KAMA_YUV422, 0, 3, {40, 80, 160, 320, 640, 1280, 2560, 5120}},  // VGA_YUV2
    {640, 480, KAMA_RGB, 0, 4, {60, 120, 240, 480, 960, 1920, 3840, 7680}},    // VGA_RGB
    {640, 480, KAMA_MONO, 0, 5, {20, 40, 80, 160, 320, 640, 1280, 2560}},      // VGA_MONO
    {640, 480, KAMA_MONO16, 0, 6, {40, 80, 160, 320, 640, 1280, 2560, 5120}},  // VGA_MONO16
    {800, 600, KAMA_YUV422, 1, 0, {0, 125, 250, 500, 1000, 2000, 4000, 8000}}, // SVGA_YUV
    {800, 600, KAMA_RGB, 1, 1, {0, 0, 375, 750, 1500, 3000, 6000, 0}},         // SVGA_RGB
    {800, 600, KAMA_MONO, 1, 2, {0, 0, 125, 250, 500, 1000, 2000, 4000}},      // SVGA_MONO
    {800, 600, KAMA_MONO16, 1, 6, {0, 125, 250, 500, 1000, 2000, 4000, 8000}}, // SVGA_MONO16
    {1024, 768, KAMA_YUV422, 1, 3, {96, 192, 384, 768, 1536, 3072, 6144, 0}},  // XGA_YUV
    {1024, 768, KAMA_RGB, 1, 4, {144, 288, 576, 1152, 2304, 4608, 0, 0}},      // XGA_RGB
    {1024, 768, KAMA_MONO, 1, 5, {48, 96, 192, 384, 768, 1536, 3072, 6144}},   // XGA_MONO
    {1024, 768, KAMA_MONO16, 1, 7, {96, 192, 384, 768, 1536, 3072, 6144, 0}},  // XGA_MONO16
    {1280, 960, KAMA_YUV422, 2, 0, {160, 320, 640, 1280, 2560, 5120, 0, 0}},   // SXGA_YUV
    {1280, 960, KAMA_RGB, 2, 1, {240, 480, 960, 1920, 3840, 7680, 0, 0}},      // SXGA_RGB
    {1280, 960, KAMA_MONO, 2, 2, {80, 160, 320, 640, 1280, 2560, 5120, 0}},    // SXGA_MONO
    {1280, 960, KAMA_MONO16, 2, 6, {160, 320, 640, 1280, 2560, 5120, 0, 0}},   // SXGA_MONO16
    {1600, 1200, KAMA_YUV422, 2, 3, {250, 500, 1000, 2000, 4000, 8000, 0, 0}}, // UXGA_YUV
    {1600, 1200, KAMA_RGB, 2, 4, {375, 750, 1500, 3000, 6000, 0, 0, 0}},       // UXGA_RGB
    {1600, 1200, KAMA_MONO, 2, 5, {125, 250, 500, 1000, 2000, 4000, 8000, 0}}, // UXGA_MONO
    {1600, 1200, KAMA_MONO16, 2, 7, {250, 500, 1000, 2000, 4000, 8000, 0, 0}}, // UXGA_MONO16
};

// Indexed by the same rate code as the quadlets columns of kStdModes: code 4 is 30 fps in both, so
// the two orders must stay in step.
const double kFrameRates[KAM_FPS_COUNT] = {1.875, 3.75, 7.5, 15, 30, 60, 120, 240};

// An id out of range gets the entry for MONO instead of reading past the table.
const PixelFormat &FormatOf(uint32_t colorId) { return kFormats[colorId < KAM_COLORID_COUNT ? colorId : 0]; }

uint64_t FrameBytes(uint32_t colorId, uint32_t width, uint32_t height) { return KamFrameBytes(colorId, width, height); }

// Needs a search, since table order is not IIDC order: SVGA_MONO16 is format 1 mode 6 but stands
// before XGA_YUV, mode 3. The result is an index into kStdModes, or -1 for a pair without a row,
// such as format 0 mode 7, so callers must test it before indexing.
int StdModeFromIidc(uint32_t format, uint32_t mode)
{
    for (int m = 0; m < KAM_STDMODE_COUNT; m++)
        if (kStdModes[m].format == format && kStdModes[m].mode == mode)
            return m;
    return -1;
}

namespace {
// A quadlet is 4 bytes: VGA_MONO at 30 fps has 320 of them, so 1280 bytes, and its 307200-byte
// frame takes 240 packets. The result is 0 where the table has no packet for the rate.
uint32_t StdPacketBytes(uint32_t mode, uint32_t rate) { return 4u * kStdModes[mode].quadlets[rate]; }

// Largest packet an extended mode's frame can use at a speed, bounded by the frame itself.
uint32_t ExtPacketLimit(const ExtModeSheet &e, const ExtSettings &x, uint32_t speed)
{
    // The frame rounds up to whole units, so that a small one still fits into a single packet,
    // while the speed's payload below rounds down, since a packet must not exceed it.
    uint32_t frame = RoundUp(FrameBytes(x.colorId, x.width, x.height), e.unitPacket);
    uint32_t limit = MaxPayloadBytes(speed) / e.unitPacket * e.unitPacket;
    return frame < limit ? frame : limit;
}

// Fits the stored packet size to the unit, the frame and the speed without changing what is
// stored. With a unit of 8, a stored 1003 gives 1000 and a stored 5 is raised to 8, if the limit
// allows. As Geometry() calls this afresh, a size cut by a slower speed comes back when the speed
// rises again.
uint32_t ExtPacketBytes(const ExtModeSheet &e, const ExtSettings &x, uint32_t speed)
{
    uint32_t limit = ExtPacketLimit(e, x, speed);
    uint32_t p = x.packetBytes / e.unitPacket * e.unitPacket;
    if (p < e.unitPacket)
        p = e.unitPacket;
    return p < limit ? p : limit;
}
} // namespace

bool Camera::StdModeOffered(uint32_t mode, uint32_t rate) const
{
    // The range tests come first because the shift and the table lookups below rely on them.
    if (mode >= KAM_STDMODE_COUNT || rate >= KAM_FPS_COUNT || !(sheet.stdModeMask & (1u << mode)))
        return false;
    // The rates a camera offers are those of its fastest speed; a slower ISO_SPEED makes the
    // allocation fail, not the mode.
    const uint32_t packet = StdPacketBytes(mode, rate);
    // A packet of 0 marks a rate the tables do not define, such as SVGA_RGB at 1.875 fps, and must
    // not pass as one that fits.
    return rate <= sheet.maxRate[mode] && packet != 0 && packet <= MaxPayloadBytes(kCameraSpeed);
}

bool Camera::ExtModeOffered(uint32_t mode, uint32_t colorId, uint32_t filter) const
{
    if (mode >= KAM_EXTMODE_COUNT || sheet.extModes[mode].maxWidth == 0 || colorId >= KAM_COLORID_COUNT)
        return false;
    // The mask test binds tighter than the &&, so both the colour bit and the filter range have to
    // hold. The filter is checked for colour ids other than the raw ones too.
    return (sheet.extModes[mode].colorMask >> colorId) & 1u && filter <= KAMA_FGRBG;
}

ModeGeometry Camera::Geometry() const { return Geometry(settings); }

// Works on any settings, so that a mode can be examined without being switched to; the sheet and
// the send speed are still this camera's own. The mode indexes in s are used unchecked.
ModeGeometry Camera::Geometry(const Settings &s) const
{
    ModeGeometry g;
    // Position, units and filter are not set for a standard mode and stay 0 from here.
    memset(&g, 0, sizeof g);
    g.standard = s.standard;
    if (s.standard) {
        const StdModeInfo &m = kStdModes[s.stdMode];
        g.width = m.width;
        g.height = m.height;
        g.maxX = m.width;
        g.maxY = m.height;
        g.colorId = m.colorId;
        g.rawLength = (uint32_t)FrameBytes(m.colorId, m.width, m.height);
        g.packetBytes = StdPacketBytes(s.stdMode, s.stdRate);
        g.fps = kFrameRates[s.stdRate];
    } else {
        const ExtModeSheet &e = sheet.extModes[s.extMode];
        const ExtSettings &x = s.extModes[s.extMode];
        g.posX = x.posX;
        g.posY = x.posY;
        g.width = x.width;
        g.height = x.height;
        g.colorId = x.colorId;
        g.filter = x.filter;
        g.maxX = e.maxWidth;
        g.maxY = e.maxHeight;
        g.unitX = e.unitWidth;
        g.unitY = e.unitHeight;
        g.unitPosX = e.unitPosX;
        g.unitPosY = e.unitPosY;
        g.rawLength = (uint32_t)FrameBytes(x.colorId, x.width, x.height);
        g.packetBytes = ExtPacketBytes(e, x, sendSpeed);
    }
    // Rounded up, as the last packet is sent full size even when partly used. An extended frame of
    // 1,000,000 bytes in 4096-byte packets takes 245 packets and a buffer of 1,003,520 bytes.
    g.packetsPerFrame = (g.rawLength + g.packetBytes - 1) / g.packetBytes;
    if (g.packetsPerFrame == 0)
        g.packetsPerFrame = 1;
    g.bufferLength = g.packetsPerFrame * g.packetBytes;
    if (!s.standard) {
        // An extended mode sends one packet a cycle, so its rate follows from the packet count:
        // 245 packets at 8000 cycles a second give about 32.7 fps.
        g.fps = (double)kIsoCycleHz / g.packetsPerFrame;
        if (g.fps > kMaxFrameRate)
            g.fps = kMaxFrameRate;
    }
    // The frame-rate feature, on and under manual control, can only slow a mode down.
    const FeatureState &fr = s.features[KAMA_FRAMERATE];
    if (sheet.features[KAMA_FRAMERATE].present && fr.on && !fr.autoMode) {
        double limit = AbsOf(KAMA_FRAMERATE, fr.values[0]);
        if (fr.absMode)
            limit = fr.absValue;
        // A limit of 0 or less is ignored. Only fps changes: packet size and buffer length stay,
        // so slowing the camera this way frees no bandwidth.
        if (limit > 0 && limit < g.fps)
            g.fps = limit;
    }
    return g;
}

// The value above kCycleUnits makes the callers' comparison with the cycle fail even on an empty
// bus. A standard mode can get there, since its packet comes from the table and is not cut to the
// send speed.
uint32_t Camera::BandwidthNeed() const
{
    const uint32_t packet = Geometry().packetBytes;
    if (packet > MaxPayloadBytes(sendSpeed))
        return kCycleUnits + 1; // no cycle carries it at this speed
    return BandwidthUnits(packet, sendSpeed);
}

// The new settings go in first because BandwidthNeed() reads the current ones, and are put back if
// the bus cannot carry them. On failure both the settings and isoBandwidth are as before. Without
// an allocation nothing is checked. Neither the values nor streaming are tested here, so callers
// do that first, and the library lock must be held for BandwidthInUse().
uint32_t Camera::Apply(const Settings &next)
{
    Settings old = settings;
    settings = next;
    if (isoAllocated) {
        uint32_t need = BandwidthNeed();
        if (BandwidthInUse(this) + need > kCycleUnits) {
            settings = old;
            return STATUSKAMA_RESOURCE_ERROR;
        }
        isoBandwidth = need;
    }
    return STATUSKAMA_NO_ERROR;
}

uint32_t Camera::SetMode(const KAM_CAMERAMODE &m)
{
    if (Streaming())
        return STATUSKAMA_STARTED_ERROR;
    // Edits go to a copy, so a refusal leaves the camera untouched. Each extended mode keeps its
    // own area and packet size; only colour and filter are replaced.
    Settings next = settings;
    if (m.Std) {
        if (!StdModeOffered(m.Mode, m.Rate))
            return STATUSKAMA_VMODE_ERROR;
        next.standard = true;
        next.stdMode = (uint8_t)m.Mode;
        next.stdRate = (uint8_t)m.Rate;
    } else {
        if (!ExtModeOffered(m.Mode, m.ColorID, m.CFilterID))
            return STATUSKAMA_VMODE_ERROR;
        next.standard = false;
        next.extMode = (uint8_t)m.Mode;
        next.extModes[m.Mode].colorId = (uint8_t)m.ColorID;
        next.extModes[m.Mode].filter = (uint8_t)m.CFilterID;
    }
    return Apply(next);
}

uint32_t Camera::SetArea(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    if (settings.standard)
        return STATUSKAMA_VMODE_ERROR;
    if (Streaming())
        return STATUSKAMA_STARTED_ERROR;
    const ExtModeSheet &e = sheet.extModes[settings.extMode];
    // Values off the grid are refused, not rounded: with a unit width of 8, a width of 644 fails
    // because 4 is left over.
    if (w == 0 || h == 0 || w % e.unitWidth || h % e.unitHeight || x % e.unitPosX || y % e.unitPosY ||
        x + w > e.maxWidth || y + h > e.maxHeight)
        return STATUSKAMA_VALUE_ERROR;
    Settings next = settings;
    // The reference points into the copy, so the packet size below is worked out from the new
    // area. The reduced size is stored, and a later larger area does not bring the old one back.
    ExtSettings &a = next.extModes[settings.extMode];
    a.posX = (uint16_t)x;
    a.posY = (uint16_t)y;
    a.width = (uint16_t)w;
    a.height = (uint16_t)h;
    // A packet larger than the new frame shrinks to what the frame can use.
    a.packetBytes = ExtPacketBytes(e, a, sendSpeed);
    return Apply(next);
}

uint32_t Camera::MaxPacketBytes(uint32_t mode) const
{
    if (mode >= KAM_EXTMODE_COUNT || !sheet.extModes[mode].maxWidth)
        return 0;
    // Uses the mode's own stored area and colour, so it also answers for a mode that is not
    // current.
    return ExtPacketLimit(sheet.extModes[mode], settings.extModes[mode], sendSpeed);
}

uint32_t Camera::FreePacketBytes() const
{
    if (settings.standard)
        return 0;
    const ExtModeSheet &e = sheet.extModes[settings.extMode];
    const uint32_t limit = MaxPacketBytes(settings.extMode);
    // The camera's own share is left out, since a new packet size would replace it.
    const uint32_t used = BandwidthInUse(this);
    const uint32_t freeUnits = used < kCycleUnits ? kCycleUnits - used : 0;
    // A quadlet costs 16 units at speed 0 and half as many at each step up, so 1000 free units at
    // speed 2 hold 250 quadlets. The packet overhead comes off these before they turn into payload
    // bytes.
    const uint32_t quadlets = freeUnits >> (4 - sendSpeed);
    uint32_t free = quadlets > kPacketOverheadQuadlets ? 4 * (quadlets - kPacketOverheadQuadlets) : 0;
    free = free / e.unitPacket * e.unitPacket;
    return free < limit ? free : limit;
}

// Neither the frame-rate feature nor the bandwidth other cameras hold is considered. For an
// extended mode, a 307200-byte frame with a 4096-byte limit takes 75 packets, about 106.7 fps
// before the cap.
double Camera::FastestFps() const
{
    if (settings.standard) {
        for (int r = KAM_FPS_COUNT - 1; r >= 0; r--)
            if (StdModeOffered(settings.stdMode, (uint32_t)r))
                return kFrameRates[r];
        return kFrameRates[settings.stdRate];
    }
    const uint32_t packet = MaxPacketBytes(settings.extMode);
    const uint64_t raw =
        FrameBytes(settings.extModes[settings.extMode].colorId, settings.extModes[settings.extMode].width,
                   settings.extModes[settings.extMode].height);
    const uint64_t packets = packet ? (raw + packet - 1) / packet : 1;
    const double fps = (double)kIsoCycleHz / (double)(packets ? packets : 1);
    return fps < kMaxFrameRate ? fps : kMaxFrameRate;
}

// A 16-bit format reports the sensor's own bits rather than the size of its container.
uint32_t Camera::DataDepth() const { return FormatOf(Geometry().colorId).depth == 16 ? kSensorBits : 8; }

// The count is in packet units, not packets per frame: 100 with a unit of 8 asks for 800-byte
// packets.
uint32_t Camera::SetPacketCount(uint32_t count, uint32_t *packetBytes)
{
    if (settings.standard)
        return STATUSKAMA_VMODE_ERROR;
    if (Streaming())
        return STATUSKAMA_STARTED_ERROR;
    const ExtModeSheet &e = sheet.extModes[settings.extMode];
    // Multiplied in 64 bits, so a huge count cannot wrap round to a size that looks valid.
    uint64_t bytes = (uint64_t)count * e.unitPacket;
    if (count == 0 || bytes > MaxPacketBytes(settings.extMode))
        return STATUSKAMA_VALUE_ERROR;
    // Tested even when the camera holds no allocation, a case Apply() lets through.
    if (bytes > FreePacketBytes())
        return STATUSKAMA_RESOURCE_ERROR; // the bus has no room for it
    Settings next = settings;
    next.extModes[settings.extMode].packetBytes = (uint32_t)bytes;
    uint32_t st = Apply(next);
    // The size is reported only on success, and the pointer may be null.
    if (st == STATUSKAMA_NO_ERROR && packetBytes)
        *packetBytes = (uint32_t)bytes;
    return st;
}

void Camera::FillImageInfo(KAM_IMAGEINFO *info) const
{
    ModeGeometry g = Geometry();
    memset(info, 0, sizeof *info);
    info->StdMode = g.standard ? 1 : 0;
    info->PosX = g.posX;
    info->PosY = g.posY;
    info->Width = g.width;
    info->Height = g.height;
    info->ColorID = g.colorId;
    info->RAWLength = g.rawLength;
    info->BufferLength = g.bufferLength;
    info->MaxImageX = g.maxX;
    info->MaxImageY = g.maxY;
    info->UnitSizeX = g.unitX;
    info->UnitSizeY = g.unitY;
    info->UnitPosX = g.unitPosX;
    info->UnitPosY = g.unitPosY;
}

void Camera::FillExtModeInfo(KAM_EXTMODEINFO *info) const
{
    memset(info, 0, sizeof *info);
    for (uint32_t m = 0; m < KAM_EXTMODE_COUNT; m++) {
        const ExtModeSheet &e = sheet.extModes[m];
        if (e.maxWidth == 0)
            continue;
        // Count is the number of modes present, not the last index plus one. Entries stay at their
        // mode number: with modes 0 and 2 present, Count is 2 and entry 1 stays zero.
        info->Count++;
        info->Mode[m].MaxWidth = e.maxWidth;
        info->Mode[m].MaxHeight = e.maxHeight;
        info->Mode[m].ColorIDMask = e.colorMask;
    }
}

} // namespace kamsim
