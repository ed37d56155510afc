// The 256-quadlet configuration ROM of a simulated camera: the bus-information block, the
// root directory, the node unique ID leaf, the IIDC unit directory and its unit-dependent
// directory with the vendor and model names, each block with its CRC-16.
#include "camera_model.h"

#include <string.h>

namespace kamsim {

uint16_t RomCrc16(const uint32_t *quadlets, uint32_t count)
{
    // IEEE 1212: the CRC-CCITT polynomial, four bits at a time, most significant first.
    uint32_t crc = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t data = quadlets[i];
        for (int shift = 28; shift >= 0; shift -= 4) {
            uint32_t sum = ((crc >> 12) ^ (data >> shift)) & 0xF;
            crc = (crc << 4) ^ (sum << 12) ^ (sum << 5) ^ sum;
        }
        crc &= 0xFFFF;
    }
    return (uint16_t)crc;
}

namespace {

constexpr uint32_t kUnitSpecIidc = 0x00A02D;     // 1394 Trade Association
constexpr uint32_t kUnitSwVersion = 0x000102;    // IIDC 1.30 and later...
constexpr uint32_t kUnitSubSwVersion = 0x000010; // ...here 1.31, in the unit-dependent directory
constexpr uint32_t kCommandRegsBase = 0x3C0000;  // quadlet offset of 0xFFFF F0F0 0000
constexpr uint32_t kNodeCapabilities = 0x0083C0;

class RomWriter {
public:
    explicit RomWriter(uint32_t *rom) : m_rom(rom) {}
    uint32_t Pos() const { return m_pos; }
    void Put(uint32_t q)
    {
        if (m_pos < KAM_CONFIGROM_QUADLETS)
            m_rom[m_pos] = q;
        m_pos++;
    }
    // A directory or leaf: its header, to be closed once its body is written.
    uint32_t Open()
    {
        uint32_t at = m_pos;
        Put(0);
        return at;
    }
    void Close(uint32_t header)
    {
        m_rom[header] = (m_pos - header - 1) << 16;
        m_blocks[m_blockCount++] = header;
    }
    // The CRCs, once every entry holds its final value.
    void Finish()
    {
        for (uint32_t i = 0; i < m_blockCount; i++) {
            uint32_t h = m_blocks[i];
            m_rom[h] |= RomCrc16(m_rom + h + 1, m_rom[h] >> 16);
        }
    }
    // An entry whose value is the quadlet offset from itself to target.
    void Link(uint32_t at, uint8_t key, uint32_t target) { m_rom[at] = (uint32_t)key << 24 | (target - at); }
    void Text(const char *s)
    {
        uint32_t header = Open();
        Put(0); // textual descriptor, no specifier
        Put(0); // one-byte characters, minimal ASCII
        size_t n = strlen(s);
        for (size_t i = 0; i < n; i += 4) {
            uint32_t q = 0;
            for (size_t k = 0; k < 4; k++)
                q |= (uint32_t)(i + k < n ? (uint8_t)s[i + k] : 0) << (24 - 8 * k);
            Put(q);
        }
        Close(header);
    }

private:
    uint32_t *m_rom;
    uint32_t m_pos = 0;
    uint32_t m_blocks[16];
    uint32_t m_blockCount = 0;
};

} // namespace

void Camera::BuildConfigRom()
{
    memset(configRom, 0, sizeof configRom);
    RomWriter w(configRom);
    // Bus-information block; its CRC covers the four quadlets after the first.
    w.Put(0);
    w.Put(0x31333934); // "1394"
    w.Put(0x20FFA002); // isochronous capable, max_rec 2048 bytes, S400
    w.Put(uidHigh);    // node vendor ID and chip ID high
    w.Put(uidLow);
    configRom[0] = 4u << 24 | 4u << 16 | RomCrc16(configRom + 1, 4);

    uint32_t root = w.Open();
    w.Put(0x03u << 24 | (uidHigh >> 8)); // module vendor ID
    uint32_t vendorText = w.Pos();
    w.Put(0);
    w.Put(0x0Cu << 24 | kNodeCapabilities);
    uint32_t uniqueId = w.Pos();
    w.Put(0);
    uint32_t unitDir = w.Pos();
    w.Put(0);
    w.Close(root);

    w.Link(uniqueId, 0x8D, w.Pos());
    uint32_t leaf = w.Open();
    w.Put(uidHigh);
    w.Put(uidLow);
    w.Close(leaf);

    w.Link(unitDir, 0xD1, w.Pos());
    uint32_t unit = w.Open();
    w.Put(0x12u << 24 | kUnitSpecIidc);
    w.Put(0x13u << 24 | kUnitSwVersion);
    uint32_t dependent = w.Pos();
    w.Put(0);
    w.Close(unit);

    w.Link(dependent, 0xD4, w.Pos());
    uint32_t dep = w.Open();
    w.Put(0x40u << 24 | kCommandRegsBase);
    w.Put(0x38u << 24 | kUnitSubSwVersion);
    uint32_t vendorName = w.Pos();
    w.Put(0);
    uint32_t modelName = w.Pos();
    w.Put(0);
    w.Close(dep);

    // Directory entries pointing back up would need offsets below zero: all leaves follow.
    w.Link(vendorName, 0x81, w.Pos());
    w.Link(vendorText, 0x81, w.Pos());
    w.Text(sheet.vendor);
    w.Link(modelName, 0x82, w.Pos());
    w.Text(sheet.model);
    w.Finish();
}

} // namespace kamsim
