/*
 * Builds the ImageMagick argument lists for the benchmark's drawn interface pictures, each paired
 * with the text it shows. flat turns a table of boxes and texts into -draw and -annotate arguments
 * and records each text as one expected line. interface_scenes uses flat for the dialog, window,
 * dark panel and buttons, and wraps the sign in a rotated, blurred, noisy composite. desktop_scene
 * layers scene PNGs read from a folder onto one large canvas, so those files must be written
 * before its arguments are run. picture_formats lists the encodings each scene is then written in.
 */
#include "scenes.h"

namespace pel::bench {
namespace {

const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";
const std::string kRegular = kFonts + "DejaVuSans.ttf";
const std::string kBold = kFonts + "DejaVuSans-Bold.ttf";

// x and y are written after a plus sign as the -annotate offset. size is passed as -pointsize.
struct Text {
  int x, y;  // baseline start
  int size;  // pixels (ImageMagick's default density makes a point one pixel)
  bool bold;
  std::string colour;
  std::string text;
};

// The corners go straight into a rectangle or roundrectangle primitive. A radius of 0 draws square
// corners, and a positive radius rounds them equally on both axes. The default stroke of "none"
// draws no outline.
struct Box {
  int x0, y0, x1, y1;
  std::string fill;
  std::string stroke = "none";
  int radius = 0;
};

// A flat picture: background, boxes, then texts.
Scene flat(std::string name, int width, int height, const std::string& background,
           const std::vector<Box>& boxes, const std::vector<Text>& texts) {
  Scene s;
  s.name = std::move(name);
  // The canvas is a solid image of the background colour, for example "-size 440x150 xc:#f2f2f2".
  s.draw_args = {"-size", std::to_string(width) + "x" + std::to_string(height), "xc:" + background};
  for (const Box& b : boxes) {
    const std::string corners = std::to_string(b.x0) + "," + std::to_string(b.y0) + " " +
                                std::to_string(b.x1) + "," + std::to_string(b.y1);
    // Each box sets its own fill and stroke before drawing, because an ImageMagick setting stays
    // in force for every later operator.
    s.draw_args.insert(s.draw_args.end(),
                       {"-fill", b.fill, "-stroke", b.stroke, "-draw",
                        b.radius > 0 ? "roundrectangle " + corners + " " +
                                           std::to_string(b.radius) + "," + std::to_string(b.radius)
                                     : "rectangle " + corners});
  }
  // Resets the stroke so that the last box's outline colour is not drawn around the text glyphs.
  s.draw_args.insert(s.draw_args.end(), {"-stroke", "none"});
  for (const Text& t : texts) {
    s.draw_args.insert(
        s.draw_args.end(),
        {"-font", t.bold ? kBold : kRegular, "-pointsize", std::to_string(t.size), "-fill",
         t.colour, "-annotate", "+" + std::to_string(t.x) + "+" + std::to_string(t.y), t.text});
    // Expected lines follow the order of the text table, not the positions on the picture. In the
    // dialog, for example, the buttons come after the message.
    s.lines.push_back(t.text);
  }
  return s;
}

}  // namespace

// The scenes come back in the order dialog, window, dark, buttons, sign. desktop_scene finds them
// by name, not by position.
std::vector<Scene> interface_scenes() {
  std::vector<Scene> scenes;
  // A dialog: bold title on a grey bar, two lines of message, two plain buttons and a blue one.
  scenes.push_back(flat(
      "dialog", 440, 150, "#f2f2f2",
      {{0, 0, 439, 24, "#dcdcdc"},
       {110, 105, 222, 131, "#e0e0e0", "#b0b0b0", 4},
       {234, 105, 318, 131, "#e0e0e0", "#b0b0b0", 4},
       {330, 105, 424, 131, "#3584e4", "#2a6fc4", 4}},
      {{12, 17, 12, true, "#202020", "Save changes?"},
       {16, 52, 12, false, "#202020", "Save changes to Report.odt before closing?"},
       {16, 72, 11, false, "#505050", "Your changes will be lost if you close without saving."},
       {126, 123, 12, false, "#202020", "Close anyway"},
       {254, 123, 12, false, "#202020", "Cancel"},
       {360, 123, 12, true, "white", "Save"}}));
  // A file manager window: light title on a dark bar, menu, sidebar, list and status bar.
  scenes.push_back(flat("window", 560, 340, "white",
                        {{0, 0, 559, 26, "#303030"},
                         {0, 27, 559, 48, "#f6f6f6"},
                         {0, 49, 129, 315, "#ebebeb"},
                         {0, 316, 559, 339, "#f0f0f0"}},
                        {{200, 18, 12, true, "#eeeeee", "Files - Documents"},
                         {10, 42, 11, false, "#202020", "File"},
                         {48, 42, 11, false, "#202020", "Edit"},
                         {88, 42, 11, false, "#202020", "View"},
                         {132, 42, 11, false, "#202020", "Go"},
                         {164, 42, 11, false, "#202020", "Help"},
                         {14, 72, 11, false, "#303030", "Home"},
                         {14, 96, 11, false, "#303030", "Desktop"},
                         {14, 120, 11, false, "#303030", "Documents"},
                         {14, 144, 11, false, "#303030", "Downloads"},
                         {14, 168, 11, false, "#303030", "Pictures"},
                         {14, 192, 11, false, "#303030", "Trash"},
                         {146, 74, 12, false, "#202020", "Open folder"},
                         {146, 100, 12, false, "#202020", "Annual report.pdf"},
                         {146, 126, 12, false, "#202020", "Budget 2024.ods"},
                         {146, 152, 12, false, "#202020", "Meeting notes.txt"},
                         {146, 178, 12, false, "#202020", "Holiday photos"},
                         {10, 332, 10, false, "#404040", "5 items, 12.4 GB free"}}));
  // A dark settings panel: light text on dark ground and in darker fields.
  scenes.push_back(flat("dark", 400, 170, "#1e1e1e",
                        {{200, 48, 380, 66, "#3a3a3a"},
                         {200, 72, 380, 90, "#3a3a3a"},
                         {200, 96, 380, 114, "#3a3a3a"}},
                        {{14, 28, 14, true, "white", "Terminal settings"},
                         {14, 60, 11, false, "#d0d0d0", "Font size"},
                         {14, 84, 11, false, "#d0d0d0", "Colour scheme"},
                         {14, 108, 11, false, "#d0d0d0", "Scrollback lines"},
                         {208, 62, 11, false, "white", "12 points"},
                         {208, 86, 11, false, "white", "Solarized dark"},
                         {208, 110, 11, false, "white", "10000"},
                         {14, 148, 10, false, "#9a9a9a", "Changes apply to new windows only."}}));
  // A row of coloured buttons with white labels.
  scenes.push_back(flat("buttons", 470, 60, "#fafafa",
                        {{10, 16, 82, 42, "#2e9e44", "none", 4},
                         {92, 16, 170, 42, "#c01c28", "none", 4},
                         {180, 16, 280, 42, "#1c71d8", "none", 4},
                         {290, 16, 360, 42, "#e66100", "none", 4},
                         {370, 16, 460, 42, "#813d9c", "none", 4}},
                        {{23, 34, 12, true, "white", "Install"},
                         {104, 34, 12, true, "white", "Remove"},
                         {190, 34, 12, true, "white", "Open folder"},
                         {305, 34, 12, true, "white", "Retry"},
                         {388, 34, 12, true, "white", "Details"}}));
  // A photographed sign: a board turned by 4 degrees on a mottled ground, blurred, with noise.
  Scene board = flat("sign", 320, 130, "#1f5f3a", {},
                     {{24, 48, 30, true, "white", "PLATFORM 4"},
                      {24, 84, 17, false, "white", "Trains to the city centre"},
                      {24, 110, 17, false, "white", "Next departure 10:45"}});
  // The sign is rebuilt: the board's draw arguments become a parenthesised sub-image over a plasma
  // ground. Only the name and the lines are kept from board.
  Scene sign;
  sign.name = board.name;
  sign.lines = board.lines;
  // A fixed seed makes the plasma ground the same on every run, so every run reads the same sign
  // picture.
  sign.draw_args = {"-seed", "7",   "-size", "420x240", "plasma:#8a8a80-#5a5a50",
                    "-blur", "0x2", "("};
  sign.draw_args.insert(sign.draw_args.end(), board.draw_args.begin(), board.draw_args.end());
  // Inside the parentheses the board gets a 6 px light border. The background is set to none
  // before rotating by 4 degrees, so the corners uncovered by the turn are transparent over the
  // ground. After the closing parenthesis the board is centred on the 420x240 ground. The blur and
  // Gaussian noise then apply to the whole picture.
  sign.draw_args.insert(sign.draw_args.end(),
                        {"-bordercolor", "#e8e8e8", "-border", "6", "-background", "none",
                         "-rotate", "4", ")", "-gravity", "center", "-composite", "-blur", "0x0.6",
                         "-attenuate", "0.4", "+noise", "Gaussian"});
  scenes.push_back(std::move(sign));
  return scenes;
}

Scene desktop_scene(const std::vector<Scene>& scenes, const std::string& dir) {
  struct Placement {
    std::string scene;
    int x, y;
  };
  // The window is placed twice, so its lines appear twice in the expected text. The expected lines
  // follow this layout order.
  const Placement layout[] = {
      {"window", 100, 100},  {"dialog", 800, 200},  {"dark", 900, 500},
      {"buttons", 200, 600}, {"window", 1350, 700},
  };
  Scene s;
  s.name = "desktop";
  s.draw_args = {"-size", "1920x1080", "xc:#dddddd"};
  for (const Placement& p : layout) {
    // A placement whose name matches no scene adds no file and no lines. If several scenes share a
    // name, each of them is placed.
    for (const Scene& scene : scenes) {
      if (scene.name != p.scene) continue;
      // Each scene PNG is layered onto the 1920x1080 canvas with its top-left corner at (x, y).
      // For example, the dialog goes at +800+200.
      s.draw_args.insert(s.draw_args.end(),
                         {dir + "/" + scene.name + ".png", "-geometry",
                          "+" + std::to_string(p.x) + "+" + std::to_string(p.y), "-composite"});
      s.lines.insert(s.lines.end(), scene.lines.begin(), scene.lines.end());
    }
  }
  return s;
}

// The ".png" entry has no arguments and no prefix. The "BMP3:" prefix makes ImageMagick write a
// version 3 BMP. The grey16 entry forces a 16-bit greyscale PNG through the png: defines.
std::vector<PictureFormat> picture_formats() {
  return {
      {".png", {}, ""},
      {".jpg", {"-quality", "85"}, ""},
      {".gif", {}, ""},
      {".webp", {"-quality", "80"}, ""},
      {".tiff", {"-depth", "8", "-compress", "lzw"}, ""},
      {".bmp", {}, "BMP3:"},
      {"-grey16.png",
       {"-colorspace", "Gray", "-depth", "16", "-define", "png:bit-depth=16", "-define",
        "png:color-type=0"},
       ""},
  };
}

}  // namespace pel::bench
