// Writes meshes in the .lobj layout (the importer, the sample generator and tests use it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LobjOutline {
  std::vector<uint16_t> indices;
  bool extraWord;  // writes the ignored u16 after the count byte
};

struct LobjWeightMap {
  std::string name;
  std::vector<std::pair<int32_t, float>> pairs;
};

struct LobjMesh {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> uvs;        // u, v per vertex; empty for none
  std::vector<uint16_t> faces;   // a, b, c, surface per face
  std::vector<std::string> surfaces;  // texture name per surface ("" for none)
  std::vector<LobjOutline> outlines;  // written when non-empty or withOutlines
  std::vector<LobjWeightMap> weightMaps;
  bool withOutlines = false;
  bool withWeightMaps = false;
  bool longSurfaces = false;   // 16 unread bytes per surface entry instead of 8
  bool skippedBlock = false;   // the 12-byte per-vertex block
  bool vertexColours = false;  // the 4-byte per-vertex block

  int32_t vertexCount() const { return (int32_t)(positions.size() / 3); }
  int32_t faceCount() const { return (int32_t)(faces.size() / 4); }
  uint32_t flags() const;
  void addVertex(float x, float y, float z) {
    positions.push_back(x);
    positions.push_back(y);
    positions.push_back(z);
  }
  void addFace(int a, int b, int c, int surface) {
    faces.push_back((uint16_t)a);
    faces.push_back((uint16_t)b);
    faces.push_back((uint16_t)c);
    faces.push_back((uint16_t)surface);
  }
};

std::vector<uint8_t> lobjEncode(const LobjMesh& mesh);
