// The tools read a resource tree and never rewrite it: `demotool render`, `mesh` and
// `scene` leave every file byte for byte as it was (the demo itself saves its state files
// at exit; `render --save-state` does the same on request).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/support.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::runCommand;
using testsupport::TempDir;

namespace {

std::string demotool() { return std::string(DEMO_BINARY_DIR) + "/demotool"; }

// Every regular file below root with its bytes, by relative path; directories as "/".
void snapshot(const std::string& root, const std::string& rel,
              std::map<std::string, std::string>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel + name;
    struct stat st;
    if (stat((root + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*out)[path + "/"] = "";
      snapshot(root, path + "/", out);
    } else {
      (*out)[path] = readFile(root + path);
    }
  }
  closedir(d);
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  snapshot(root, "", &files);
  return files;
}

}  // namespace

TEST(ToolsReadOnly, RenderMeshAndSceneLeaveTheResourceTreeUnchanged) {
  if (!fileExists(demotool())) GTEST_SKIP() << "demotool is not built";
  TempDir dir;
  const std::string tree = dir.path + "tree/";
  std::string output;
  ASSERT_EQ(runCommand(demotool() + " sample " + tree, &output), 0) << output;
  // A state file with a line the reader skips, which a save at exit would not write back.
  testsupport::writeFile(tree + "ui_state.ini", "kept as written\nCVAR:post_glow 0\nUI:filter glow\n");
  const std::map<std::string, std::string> before = snapshot(tree);
  ASSERT_GT(before.size(), 10u);
  ASSERT_TRUE(before.count("demo.segments"));

  const std::string out = dir.path + "out/";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  const struct {
    const char* name;
    std::string command;
  } tools[] = {
      {"render", demotool() + " render --resource " + tree + " --time 12 --time 40 --png " +
                     out + "render%d.png"},
      {"mesh", demotool() + " mesh " + tree + "lwobj/knot.lobj --resource " + tree +
                   " --png " + out + "mesh.png"},
      {"scene", demotool() + " scene --resource " + tree + " --time 2 --png " + out +
                    "scene.png"},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(runCommand(t.command, &output), 0) << output;
    EXPECT_EQ(snapshot(tree), before);
  }
  EXPECT_TRUE(fileExists(out + "render1.png"));

  // On request the render saves both state files at exit, as the demo does.
  remove((tree + "demo.segments").c_str());
  ASSERT_EQ(runCommand(demotool() + " render --save-state --resource " + tree + " --time 1",
                       &output), 0)
      << output;
  EXPECT_TRUE(fileExists(tree + "demo.segments"));
  EXPECT_NE(readFile(tree + "ui_state.ini"), before.at("ui_state.ini"));
}
