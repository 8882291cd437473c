#pragma once
// The interface pictures the recognition benchmark reads: drawn with ImageMagick and the DejaVu
// fonts at 10-14 px, the sizes of dialogs, menus and status bars. Each scene keeps the lines it
// shows, so the expected text and the drawing come from one table.

#include <string>
#include <vector>

namespace pel::bench {

struct Scene {
  std::string name;
  std::vector<std::string> lines;      // expected text, one entry per drawn text
  std::vector<std::string> draw_args;  // ImageMagick arguments that draw it (output excluded)
};

std::vector<Scene> interface_scenes();

// A full-HD screen capture: two windows, the dialog, the dark panel and the buttons of
// interface_scenes() placed apart on a grey desktop. Draws from their PNG files in `dir`.
Scene desktop_scene(const std::vector<Scene>& scenes, const std::string& dir);

// The ways each scene is written to disk: ImageMagick arguments from the rendered PNG to the file.
struct PictureFormat {
  std::string suffix;             // file name ending, e.g. ".jpg" or "-grey16.png"
  std::vector<std::string> args;  // between the input and the output file
  std::string output_prefix;      // ImageMagick coder prefix such as "BMP3:", or ""
};

std::vector<PictureFormat> picture_formats();

}  // namespace pel::bench
