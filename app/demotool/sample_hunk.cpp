// Sample part: the production's 68k source, which start-up hands to the assembler. It
// sits beside the asset tree, where the source name leads from the base path.
#include <string>

#include "app/demotool/tool.h"
#include "tools/hunk.h"

namespace {
const char kSource[] =
    "; Zandrel routines for the 68060 build; the development build assembles this file\n"
    "; at start-up and loads the hunk object left beside it.\n"
    "\n"
    "\tsection\tcode,code\n"
    "\n"
    "\txdef\t_zandrel_init\n"
    "\txdef\t_zandrel_table\n"
    "\n"
    "_zandrel_init:\n"
    "\tmoveq\t#0,d0\n"
    "\trts\n"
    "\n"
    "_zandrel_table:\n"
    "\tdc.l\t_zandrel_init\n"
    "\tdc.l\t_zandrel_end\n"
    "\n"
    "_zandrel_end:\n"
    "\tnop\n"
    "\trts\n";

bool writeSource(const std::string& dir) {
  return toolWriteText(dir + kHunkSourceName, kSource);
}

SampleRegistrar hunkPart({"68k source", 80, writeSource});
}  // namespace
