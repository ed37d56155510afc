// The moving, deterministic scene the simulated cameras see: colour bars over a grey ramp,
// lit by the camera's exposure, gain, brightness, white balance, saturation and shading,
// and encoded in the frame's pixel format exactly as IIDC sends it. One period of the
// scene is rendered per geometry and look; frame n is that image scrolled by n steps, so
// making a frame costs a copy.
#include "camera_model.h"

#include <math.h>
#include <string.h>

namespace kamsim {

bool SceneRecipe::operator==(const SceneRecipe &o) const { return memcmp(this, &o, sizeof *this) == 0; }

namespace {

// ---- what the features do to the picture ----

// Light on the sensor, 1 at shutter 1000, gain 0 dB and iris 8.
double ExposureOf(const Camera &cam)
{
    const FeatureSheet *sheet = cam.sheet.features;
    const FeatureState *state = cam.settings.features;
    double exposure = 1.0;
    if (sheet[KAMA_SHUTTER].present)
        exposure *= state[KAMA_SHUTTER].values[0] / 1000.0;
    if (sheet[KAMA_GAIN].present)
        exposure *= pow(10.0, AbsFromValue(sheet[KAMA_GAIN], state[KAMA_GAIN].values[0]) / 20.0);
    if (sheet[KAMA_IRIS].present)
        exposure *= pow(2.0, (8.0 - state[KAMA_IRIS].values[0]) / 4.0);
    return exposure;
}

// Offset in 8-bit levels x10; 0 at brightness 64.
int32_t BrightnessOf(const Camera &cam)
{
    if (!cam.sheet.features[KAMA_BRIGHTNESS].present)
        return 0;
    return (cam.settings.features[KAMA_BRIGHTNESS].values[0] - 64) * 5;
}

// Gain of each channel: a warm light that a colour sensor sees, the white balance that
// corrects it (its automatic target makes it neutral), the white shading.
void ChannelGainsOf(const Camera &cam, bool colour, double gain[3])
{
    const FeatureState *state = cam.settings.features;
    gain[0] = gain[1] = gain[2] = 1.0;
    if (colour) {
        gain[0] = 1.12;
        gain[2] = 0.88;
        const FeatureState &wb = state[KAMA_WHITEBALANCE];
        if (wb.on) {
            gain[0] *= wb.values[1] / 512.0;
            gain[2] *= wb.values[0] / 512.0;
        }
    }
    if (cam.sheet.features[KAMA_WHITE_SHADING].present && state[KAMA_WHITE_SHADING].on)
        for (int c = 0; c < 3; c++)
            gain[c] *= state[KAMA_WHITE_SHADING].values[c] / 128.0;
}

// Colour saturation x1000; 1000 at saturation 256 or without one.
int32_t SaturationOf(const Camera &cam)
{
    if (!cam.sheet.features[KAMA_SATURATION].present || !cam.settings.features[KAMA_SATURATION].on)
        return 1000;
    return cam.settings.features[KAMA_SATURATION].values[0] * 1000 / 256;
}

} // namespace

SceneRecipe RecipeOf(const Camera &cam, const ModeGeometry &g)
{
    SceneRecipe recipe;
    memset(&recipe, 0, sizeof recipe); // padding too: recipes compare as bytes
    recipe.width = g.width;
    recipe.height = g.height;
    recipe.posX = g.posX;
    recipe.posY = g.posY;
    recipe.maxX = g.maxX ? g.maxX : g.width;
    recipe.maxY = g.maxY ? g.maxY : g.height;
    recipe.colorId = g.colorId;
    // The sensor's filter is the camera's: the host's pattern only says how it decodes.
    recipe.filter = g.standard ? 0 : cam.sheet.extModes[cam.settings.extMode].sensorFilter;
    recipe.exposure = (int32_t)lround(ExposureOf(cam) * 1000);
    recipe.brightness = BrightnessOf(cam);
    recipe.colour = cam.sheet.features[KAMA_WHITEBALANCE].present; // the colour sensor has one
    double gain[3];
    ChannelGainsOf(cam, recipe.colour != 0, gain);
    for (int c = 0; c < 3; c++)
        recipe.gain[c] = (int32_t)lround(gain[c] * 1000);
    recipe.saturation = SaturationOf(cam);
    return recipe;
}

namespace {

// The scene without any camera in the way: 75% colour bars over the top two thirds, a
// grey ramp below, in sensor coordinates u, v from 0 to 1.
void BasePixel(double u, double v, double rgb[3])
{
    static const uint8_t kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                        {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    if (v < 2.0 / 3.0) {
        int bar = (int)(u * 8);
        if (bar > 7)
            bar = 7;
        for (int c = 0; c < 3; c++)
            rgb[c] = kBars[bar][c] * 191.0;
    } else {
        for (int c = 0; c < 3; c++)
            rgb[c] = u * 200.0;
    }
}

inline uint8_t Clamp8(double v) { return v <= 0 ? 0 : v >= 255 ? 255 : (uint8_t)lround(v); }
// A sample of the 12-bit sensor in a 16-bit word: the significant bits on top, the rest 0.
inline uint16_t Clamp16(double v)
{
    constexpr double kFull = (1u << kSensorBits) - 1;
    double w = v * kFull / 255.0;
    uint32_t q = w <= 0 ? 0 : w >= kFull ? (uint32_t)kFull : (uint32_t)lround(w);
    return (uint16_t)(q << (16 - kSensorBits));
}
inline void Put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// Colour of the filter at (x, y) for pattern filter (KAM_CFILTERMODE): 0 R, 1 G, 2 B.
int FilterColour(uint32_t filter, uint32_t x, uint32_t y)
{
    static const uint8_t kPattern[4][2][2] = {
        {{1, 2}, {0, 1}}, // GBRG
        {{0, 1}, {1, 2}}, // RGGB
        {{2, 1}, {1, 0}}, // BGGR
        {{1, 0}, {2, 1}}, // GRBG
    };
    return kPattern[filter & 3][y & 1][x & 1];
}

} // namespace

struct Scene {
    SceneRecipe recipe;
    uint32_t rowBytes;
    std::vector<uint8_t> pixels;
};

bool SceneIs(const Scene &scene, const SceneRecipe &r) { return scene.recipe == r; }

namespace {

// The scene's row y lit in RGB, 0..255 scale, unclamped: three values a pixel.
void LightRow(const SceneRecipe &k, uint32_t y, std::vector<double> &row)
{
    const double exposure = k.exposure / 1000.0, offset = k.brightness / 10.0, sat = k.saturation / 1000.0;
    const double maxX = k.maxX, maxY = k.maxY;
    for (uint32_t x = 0; x < k.width; x++) {
        double rgb[3];
        BasePixel((x + k.posX) / maxX, (y + k.posY) / maxY, rgb);
        double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        for (int c = 0; c < 3; c++) {
            double v = k.colour ? luma + (rgb[c] - luma) * sat : luma;
            row[x * 3 + c] = v * exposure * (k.gain[c] / 1000.0) + offset;
        }
    }
}

// A lit row, three values a pixel, and the luma and colour differences of its pixels.
struct LitRow {
    const std::vector<double> &rgb;
    double R(uint32_t x) const { return rgb[x * 3]; }
    double B(uint32_t x) const { return rgb[x * 3 + 2]; }
    double Y(uint32_t x) const
    {
        const double *p = &rgb[x * 3];
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    double U(uint32_t x) const { return (B(x) - Y(x)) / 1.772 + 128.0; }
    double V(uint32_t x) const { return (R(x) - Y(x)) / 1.402 + 128.0; }
};

// ---- one row in each pixel format, as IIDC sends it ----

void EncodeMono(const LitRow &row, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++)
        out[x] = Clamp8(row.Y(x));
}

// U Y Y V Y Y: four pixels share their colour.
void EncodeYuv411(const LitRow &row, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x + 3 < width; x += 4, out += 6) {
        out[0] = Clamp8((row.U(x) + row.U(x + 1) + row.U(x + 2) + row.U(x + 3)) / 4);
        out[1] = Clamp8(row.Y(x));
        out[2] = Clamp8(row.Y(x + 1));
        out[3] = Clamp8((row.V(x) + row.V(x + 1) + row.V(x + 2) + row.V(x + 3)) / 4);
        out[4] = Clamp8(row.Y(x + 2));
        out[5] = Clamp8(row.Y(x + 3));
    }
}

// U Y V Y: two pixels share their colour.
void EncodeYuv422(const LitRow &row, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x + 1 < width; x += 2, out += 4) {
        out[0] = Clamp8((row.U(x) + row.U(x + 1)) / 2);
        out[1] = Clamp8(row.Y(x));
        out[2] = Clamp8((row.V(x) + row.V(x + 1)) / 2);
        out[3] = Clamp8(row.Y(x + 1));
    }
}

void EncodeYuv444(const LitRow &row, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++, out += 3) {
        out[0] = Clamp8(row.U(x));
        out[1] = Clamp8(row.Y(x));
        out[2] = Clamp8(row.V(x));
    }
}

void EncodeRgb(const LitRow &row, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x < width * 3; x++)
        out[x] = Clamp8(row.rgb[x]);
}

// bias 0x8000: the signed codings.
void EncodeMono16(const LitRow &row, uint32_t width, uint16_t bias, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++)
        Put16(out + 2 * x, (uint16_t)(Clamp16(row.Y(x)) - bias));
}

void EncodeRgb16(const LitRow &row, uint32_t width, uint16_t bias, uint8_t *out)
{
    for (uint32_t x = 0; x < width * 3; x++)
        Put16(out + 2 * x, (uint16_t)(Clamp16(row.rgb[x]) - bias));
}

// Each pixel the one colour its filter lets through.
void EncodeRaw(const LitRow &row, uint32_t width, uint32_t filter, uint32_t y, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++)
        out[x] = Clamp8(row.rgb[x * 3 + FilterColour(filter, x, y)]);
}

void EncodeRaw16(const LitRow &row, uint32_t width, uint32_t filter, uint32_t y, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++)
        Put16(out + 2 * x, Clamp16(row.rgb[x * 3 + FilterColour(filter, x, y)]));
}

// A lit row y in the recipe's pixel format.
void EncodeRow(const SceneRecipe &recipe, uint32_t y, const std::vector<double> &rgb, uint8_t *out)
{
    const LitRow row{rgb};
    const uint32_t w = recipe.width;
    constexpr uint16_t kSigned = 0x8000;
    switch (recipe.colorId) {
    case KAMA_MONO: EncodeMono(row, w, out); break;
    case KAMA_YUV411: EncodeYuv411(row, w, out); break;
    case KAMA_YUV422: EncodeYuv422(row, w, out); break;
    case KAMA_YUV444: EncodeYuv444(row, w, out); break;
    case KAMA_RGB: EncodeRgb(row, w, out); break;
    case KAMA_MONO16: EncodeMono16(row, w, 0, out); break;
    case KAMA_SMONO16: EncodeMono16(row, w, kSigned, out); break;
    case KAMA_RGB16: EncodeRgb16(row, w, 0, out); break;
    case KAMA_SRGB16: EncodeRgb16(row, w, kSigned, out); break;
    case KAMA_RAW: EncodeRaw(row, w, recipe.filter, y, out); break;
    case KAMA_RAW16: EncodeRaw16(row, w, recipe.filter, y, out); break;
    default: break;
    }
}

} // namespace

std::shared_ptr<const Scene> MakeScene(const SceneRecipe &k)
{
    auto sc = std::make_shared<Scene>();
    sc->recipe = k;
    sc->rowBytes = (uint32_t)(FrameBytes(k.colorId, k.width, 1));
    sc->pixels.assign((size_t)FrameBytes(k.colorId, k.width, k.height), 0);
    std::vector<double> row((size_t)k.width * 3);
    for (uint32_t y = 0; y < k.height; y++) {
        LightRow(k, y, row);
        EncodeRow(k, y, row, sc->pixels.data() + (size_t)y * sc->rowBytes);
    }
    return sc;
}

void CutFrame(const Scene &scene, uint32_t frameNo, void *dst, uint32_t length)
{
    const SceneRecipe &g = scene.recipe;
    uint8_t *out = (uint8_t *)dst;
    const uint32_t total = (uint32_t)scene.pixels.size();
    const uint32_t limit = length < total ? length : total;
    if (limit == 0)
        return;
    // Steps that keep packed groups and the colour-filter phase whole.
    const PixelFormat &f = FormatOf(g.colorId);
    uint32_t dx = g.width % 4 == 0 ? (uint32_t)(((uint64_t)frameNo * 4) % g.width) : 0;
    uint32_t dy = g.height % 2 == 0 ? (uint32_t)(((uint64_t)frameNo * 2) % g.height) : 0;
    uint32_t dxBytes = dx / f.groupPixels * f.groupBytes;
    const uint32_t rb = scene.rowBytes;
    uint32_t written = 0;
    for (uint32_t y = 0; y < g.height && written < limit; y++) {
        const uint8_t *src = scene.pixels.data() + (size_t)((y + dy) % g.height) * rb;
        uint32_t first = rb - dxBytes;
        uint32_t n = first < limit - written ? first : limit - written;
        memcpy(out + written, src + dxBytes, n);
        written += n;
        n = dxBytes < limit - written ? dxBytes : limit - written;
        memcpy(out + written, src, n);
        written += n;
    }
}

} // namespace kamsim
