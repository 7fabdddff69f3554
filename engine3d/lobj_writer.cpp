/*
 * Serialises a LobjMesh into a byte vector in the section order that objLoadV2 expects. flags()
 * decides which optional sections exist, and lobjEncode tests that same value before writing each
 * one, so the header and the body agree.
 */
#include "engine3d/lobj_writer.h"

#include <cstring>

#include "foundation/memory.h"

namespace {
struct Out {
  std::vector<uint8_t> bytes;
  void u32(uint32_t v) {
    uint8_t b[4];
    g_endian.write32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void u16(uint32_t v) {
    uint8_t b[2];
    g_endian.write16(b, v);
    bytes.insert(bytes.end(), b, b + 2);
  }
  void f32(float v) {
    uint8_t b[4];
    g_endian.writeFloat(b, v);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void fill(size_t n, uint8_t v = 0) { bytes.insert(bytes.end(), n, v); }
  // Cuts the text to field - 1 characters and pads with zeros, so at least one NUL ends it: a
  // 128-byte field holds up to 127 characters.
  void text(const std::string& s, size_t field) {
    size_t n = s.size() < field - 1 ? s.size() : field - 1;
    bytes.insert(bytes.end(), s.begin(), s.begin() + (long)n);
    fill(field - n);
  }
};
}  // namespace

uint32_t LobjMesh::flags() const {
  uint32_t f = 0;
  if (skippedBlock) f |= 0x01;
  if (!uvs.empty()) f |= 0x04;
  // The with switch forces the section out even when empty, as a count of zero.
  if (withOutlines || !outlines.empty()) f |= 0x08;
  if (vertexColours) f |= 0x20;
  if (longSurfaces) f |= 0x40;
  if (withWeightMaps || !weightMaps.empty()) f |= 0x80;
  return f;
}

std::vector<uint8_t> lobjEncode(const LobjMesh& m) {
  if (!g_endian.write32) endianInit();
  Out o;
  uint32_t flags = m.flags();
  o.u32(0x4C4F424A);  // "LOBJ", not read back
  o.u32(flags);
  o.u32((uint32_t)m.vertexCount());
  // Writes every float, while the count above is size / 3, so positions must hold whole triples;
  // likewise faces must hold whole groups of four.
  for (float p : m.positions) o.f32(p);
  o.u32((uint32_t)m.faceCount());
  for (uint16_t v : m.faces) o.u16(v);
  o.u32((uint32_t)m.surfaces.size());
  for (const std::string& s : m.surfaces) {
    o.fill(m.longSurfaces ? 16 : 8);
    o.text(s, 128);
  }
  if (flags & 0x01) o.fill(12 * (size_t)m.vertexCount());
  if (flags & 0x04)
    for (int32_t i = 0; i < m.vertexCount(); i++) {
      o.f32(2 * (size_t)i < m.uvs.size() ? m.uvs[2 * (size_t)i] : 0.0f);
      o.f32(2 * (size_t)i + 1 < m.uvs.size() ? m.uvs[2 * (size_t)i + 1] : 0.0f);
    }
  if (flags & 0x08) {
    o.u32((uint32_t)m.outlines.size());
    for (const LobjOutline& l : m.outlines) {
      // The count has seven bits but all indexes are written, so an outline may have at most 127.
      o.bytes.push_back((uint8_t)((l.indices.size() & 0x7F) | (l.extraWord ? 0x80 : 0)));
      if (l.extraWord) o.u16(0xBEEF);
      for (uint16_t i : l.indices) o.u16(i);
    }
  }
  if (flags & 0x20) o.fill(4 * (size_t)m.vertexCount(), 0x7F);
  if (flags & 0x80) {
    o.u32((uint32_t)m.weightMaps.size());
    for (const LobjWeightMap& w : m.weightMaps) {
      o.text(w.name, 64);
      o.u32((uint32_t)w.pairs.size());
      for (const auto& p : w.pairs) {
        o.u32((uint32_t)p.first);
        o.f32(p.second);
      }
    }
  }
  return o.bytes;
}
