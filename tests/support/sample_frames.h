// demotool from the tests: the sample tree it writes and single frames of `demotool render`.
#pragma once

#include <string>

namespace testsupport {

// The demotool built beside the tests (it may be missing when the apps are not built).
std::string demotoolPath();
// Writes the sample tree below dir; false, with the tool's output in *output, when it fails.
bool writeSampleTree(const std::string& dir, std::string* output);
// `demotool render --resource RESOURCE OPTIONS --raw RAW`: the raw frame's bytes (77568 for one
// frame), or what the tool printed when it failed.
std::string renderRaw(const std::string& resource, const std::string& options, const std::string& raw);
// Pins that leave a segment's effect alone on the grey ramp: no compression, glow or glitch.
extern const char kEffectAlone[];

}  // namespace testsupport
