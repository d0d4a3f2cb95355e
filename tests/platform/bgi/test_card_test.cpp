// Draws a test card (every primitive, the four fonts at several sizes, the 16 colours) on a VGA
// screen and on a 3300 x 2550 page, and saves both as PNG pictures in the build tree, to be looked
// at by a person.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "device.h"
#include "graphics.h"
#include "png_picture.h"

namespace {

// initgraph passes the mode through to this loader: 0 gives the VGA screen and any other number
// the page.
std::unique_ptr<GraphicsDevice> open_card(const std::string&, int mode, const std::string&, int& result) {
  result = grOk;
  return mode == 0 ? std::make_unique<MemoryScreen>(640, 480, 16, 10000, 10000)
                   : std::make_unique<MemoryScreen>(3300, 2550, 16, 10000, 10000);
}

void draw_card() {
  const int w = getmaxx(), h = getmaxy();
  const int unit = w / 64;  // the card's measures grow with the page
  // Each bar ends one column before the next begins. With w = 639 the first covers 0 to 38 and the
  // second starts at 39; the last ends at 638, and column 639 is left to the frame.
  for (int c = 0; c < 16; ++c) {
    setfillstyle(SOLID_FILL, c);
    bar(c * w / 16, 0, (c + 1) * w / 16 - 1, 2 * unit);
  }
  setcolor(15);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  rectangle(0, 0, w, h);
  const unsigned patterns[] = {0xFFFF, 0x0001, 0x3030, 0x1010};
  for (int i = 0; i < 4; ++i) {
    setlinestyle(USERBIT_LINE, patterns[i], i % 2 ? NORM_WIDTH : THICK_WIDTH);
    line(unit, 4 * unit + i * unit, w / 2 - unit, 4 * unit + i * unit);
    line(w / 2 + unit + i * unit, 4 * unit, w - 4 * unit + i * unit, 9 * unit);
  }
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  for (int i = 0; i < 8; ++i) circle(unit * (4 + 6 * i), 12 * unit, 3 + i * unit / 2);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  moveto(unit, 20 * unit);
  // i * i % 7 runs through 1, 4, 2, 2, 4, 1, 0, which gives a zigzag that is the same on each run.
  for (int i = 1; i <= 30; ++i) lineto(unit + i * 2 * unit, 20 * unit - (i * i % 7) * unit / 2);

  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  int y = 22 * unit;
  for (int size : {1, 2, 3}) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, size * (w > 1000 ? 4 : 1));
    // Text is justified by its bottom, so y moves down by the new height before the line is drawn.
    y += textheight("H") + unit / 2;
    outtextxy(unit, y, "Voltaris 12.8V \xC9\xCD\xBB 60min");
  }
  for (int font : {TRIPLEX_FONT, SMALL_FONT, SANS_SERIF_FONT}) {
    for (int height : {unit, 2 * unit, 3 * unit}) {
      settextstyle(font, HORIZ_DIR, 0);
      bgiprt_set_text_height(height);
      y += textheight("H") + unit / 2;
      outtextxy(unit, y, "Battery test 7: CHAN 1.38V 60min");
    }
  }
  settextstyle(SANS_SERIF_FONT, HORIZ_DIR, 0);
  bgiprt_fit_text(3 * unit, w / 3, "A title narrowed to a third of the width");
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  outtextxy(w * 3 / 4, 24 * unit, "A title narrowed to a third of the width");
  // The frame is a third of the width and centred on the title's own point, so a title that was
  // not narrowed enough would stick out.
  rectangle(w * 3 / 4 - w / 6, 22 * unit, w * 3 / 4 + w / 6, 26 * unit);
}

TEST(TestCardTest, DrawsEveryPrimitiveAndFontOnAScreenAndAPage) {
  set_user_driver_loader(open_card);
  // The fonts are registered once, ahead of the first initgraph, and serve both pictures.
  for (const unsigned char* font : {triplex_font_far, small_font_far, sansserif_font_far}) registerfarbgifont(font);
  for (int mode : {0, 1}) {
    int driver = installuserdriver("CARD", nullptr);
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    draw_card();
    // The cast holds because open_card makes nothing but MemoryScreen devices.
    const Raster& raster = static_cast<MemoryScreen*>(graphics_device())->raster();
    std::string path = std::string(TEST_PICTURES_DIR) + (mode == 0 ? "/test_card_vga.png" : "/test_card_page.png");
    EXPECT_TRUE(write_png(raster, path, mode == 1)) << path;
    std::printf("test card: %s\n", path.c_str());
    closegraph();
  }
  // The loader outlives the test unless it is taken out here; reading graphresult clears the last
  // error code.
  set_user_driver_loader(nullptr);
  graphresult();
}

}  // namespace
