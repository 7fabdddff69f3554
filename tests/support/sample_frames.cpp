/*
 * Drives the demotool binary through runCommand and judges each run by its exit status alone.
 */
#include "support/sample_frames.h"

#include "support/support.h"

namespace testsupport {

// The leading space matters: renderRaw joins the options straight onto the resource name, with no
// separator of its own.
const char kEffectAlone[] =
    " --set post_pal_mode=0 --set post_pal_mono32=0 --set post_compress=0 --set post_glow=0"
    " --set post_glitch_xstrength=0 --set post_glitch_ystrength=0";

std::string demotoolPath() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

bool writeSampleTree(const std::string& dir, std::string* output) {
  return runCommand(demotoolPath() + " sample " + dir, output) == 0;
}

std::string renderRaw(const std::string& resource, const std::string& options, const std::string& raw) {
  std::string out;
  if (runCommand(demotoolPath() + " render --resource " + resource + options + " --raw " + raw, &out) != 0)
    return out;
  return readFile(raw);
}

}  // namespace testsupport
