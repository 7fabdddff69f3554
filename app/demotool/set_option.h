// demotool render's --set NAME=VALUE, which pins a variable for every frame: VALUE is one
// number, or three (a vector's x, y, z) or four (a colour's r, g, b, a) separated by blanks.
// A single number is also set as the variable's text, as the console would set it.
#pragma once

#include <string>
#include <vector>

struct Cvar;

struct RenderPin {
  std::string name;
  std::vector<float> numbers;
  std::string text;  // VALUE as given
  Cvar* var;         // found once start-up has registered the variables
};

// Parses the argument of --set; false with the reason in *error when it is malformed.
bool renderParseSet(const char* arg, RenderPin* pin, const char** error);
