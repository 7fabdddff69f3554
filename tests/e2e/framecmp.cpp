// Compares decoded video frames with the frames `demotool render --raw` wrote:
//   framecmp RAW_PATTERN COUNT WIDTH HEIGHT SCALE DECODED.rgb (exact | MIN_PSNR)
// Each raw file holds the 76800 pixel indexes and the 768 palette bytes. The expected frame
// is what the window shows: index 0 in the palette's colour, any other index one step
// brighter (saturating at 255), every chunky pixel a SCALE × SCALE block, the picture
// centred on black. Prints the worst frame; exits 1 when a frame is off.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
bool readAll(const char* path, std::vector<unsigned char>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  unsigned char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out->insert(out->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

std::vector<unsigned char> expected(const std::vector<unsigned char>& raw, int w, int h, int s) {
  std::vector<unsigned char> frame((size_t)w * h * 3, 0);
  int x0 = (w - 320 * s) / 2, y0 = (h - 240 * s) / 2;
  for (int y = 0; y < 240 * s; y++)
    for (int x = 0; x < 320 * s; x++) {
      int index = raw[(y / s) * 320 + x / s];
      for (int c = 0; c < 3; c++) {
        int v = raw[76800 + 3 * index + c];
        if (index > 0 && v < 255) v++;
        frame[((size_t)(y0 + y) * w + x0 + x) * 3 + c] = (unsigned char)v;
      }
    }
  return frame;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: framecmp RAW_PATTERN COUNT WIDTH HEIGHT SCALE DECODED.rgb exact|MIN_PSNR\n");
    return 2;
  }
  int count = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]), s = atoi(argv[5]);
  bool exact = strcmp(argv[7], "exact") == 0;
  double minPsnr = exact ? 0 : atof(argv[7]);
  std::vector<unsigned char> decoded;
  if (!readAll(argv[6], &decoded)) return fprintf(stderr, "cannot read %s\n", argv[6]), 1;
  size_t frameBytes = (size_t)w * h * 3;
  if (decoded.size() != frameBytes * count) {
    fprintf(stderr, "decoded %zu bytes, expected %d frames of %zu\n", decoded.size(), count, frameBytes);
    return 1;
  }
  double worstPsnr = 1e9;
  int worstFrame = 0, mismatches = 0, worstDiff = 0;
  for (int k = 0; k < count; k++) {
    char name[4096];
    snprintf(name, sizeof name, argv[1], k);
    std::vector<unsigned char> raw;
    if (!readAll(name, &raw) || raw.size() != 77568) return fprintf(stderr, "bad raw frame %s\n", name), 1;
    std::vector<unsigned char> want = expected(raw, w, h, s);
    const unsigned char* got = decoded.data() + frameBytes * k;
    double squares = 0;
    for (size_t i = 0; i < frameBytes; i++) {
      int d = abs((int)got[i] - (int)want[i]);
      squares += (double)d * d;
      if (d) mismatches++;
      if (d > worstDiff) worstDiff = d;
    }
    double mse = squares / (double)frameBytes;
    double psnr = mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 1e9;
    if (psnr < worstPsnr) worstPsnr = psnr, worstFrame = k;
  }
  printf("frames %d, worst PSNR %.2f dB (frame %d), largest difference %d, differing bytes %d\n",
         count, worstPsnr, worstFrame, worstDiff, mismatches);
  if (exact ? mismatches != 0 : worstPsnr < minPsnr) return 1;
  return 0;
}
