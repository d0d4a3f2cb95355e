/*
 * Drives the graphics library through its public calls against in-memory screens and checks what
 * comes back: results, sizes, colours and single pixels. The library's state is global, so each
 * test installs what it needs and the fixture takes it down again. A test sets a screen provider
 * or driver loader, opens a device with initgraph, and reads graphresult, which also clears the
 * stored result and so must be called once per check.
 */
#include "graphics.h"

#include <gtest/gtest.h>

#include <string>

#include "device.h"

namespace {

class GraphicsTest : public testing::Test {
 protected:
  // Closes the device before its provider and loader are withdrawn. The last graphresult call
  // discards any leftover error, which would otherwise show up in the next test.
  void TearDown() override {
    closegraph();
    set_screen_provider(nullptr);
    set_user_driver_loader(nullptr);
    graphresult();
  }
};

TEST_F(GraphicsTest, WithoutAScreenNothingIsDetected) {
  int driver = DETECT, mode = 0;
  detectgraph(&driver, &mode);
  EXPECT_EQ(driver, grNotDetected);
  EXPECT_EQ(graphresult(), grNotDetected);
  EXPECT_EQ(graphresult(), grOk) << "reading the result sets it back";
  EXPECT_EQ(std::string(grapherrormsg(grNotDetected)), "Graphics hardware not detected");

  // The detected "driver" handed on to initgraph still says that nothing was found.
  initgraph(&driver, &mode, "");
  EXPECT_EQ(driver, grNotDetected);
  EXPECT_EQ(graphresult(), grNotDetected);
  EXPECT_EQ(graphics_device(), nullptr);
}

TEST_F(GraphicsTest, ScreenDriversOpenOnceRegisteredAndInTheirModes) {
  // A provider alone is not enough: until the driver is registered, initgraph fails as if its file
  // were missing.
  set_screen_provider(&memory_screens());
  int driver = HERCMONO, mode = HERCMONOHI;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grFileNotFound);
  EXPECT_EQ(std::string(grapherrormsg(grFileNotFound)), "Device driver file not found (HERC.BGI)");

  EXPECT_GE(registerfarbgidriver(CGA_driver_far), 0);
  EXPECT_GE(registerfarbgidriver(EGAVGA_driver_far), 0);
  EXPECT_GE(registerfarbgidriver(Herc_driver_far), 0);
  const char not_a_driver[] = "something else";
  EXPECT_EQ(registerfarbgidriver(not_a_driver), grInvalidDriver);
  // Drops any result left by the refused registration, so that the next check sees only
  // initgraph's.
  graphresult();

  driver = VGA, mode = 7;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grInvalidMode);

  // The mode needs no reset after the invalid 7, because detection chooses its own.
  driver = DETECT;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
  EXPECT_EQ(getmaxx(), 639);
  EXPECT_EQ(getmaxy(), 479);
  EXPECT_EQ(getmaxcolor(), 15);
  closegraph();
  EXPECT_EQ(getmaxx(), 0);
  EXPECT_EQ(graphresult(), grNoInitGraph);

  driver = HERCMONO, mode = HERCMONOHI;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
  EXPECT_EQ(getmaxx(), 719);
  EXPECT_EQ(getmaxy(), 347);
  EXPECT_EQ(getmaxcolor(), 1);
  int x_aspect = 0, y_aspect = 0;
  getaspectratio(&x_aspect, &y_aspect);
  EXPECT_EQ(x_aspect, 6444) << "the Hercules pixel is narrower than high";
  EXPECT_EQ(y_aspect, 10000);
  closegraph();
  driver = CGA, mode = CGAC1;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(getmaxx(), 319);
  EXPECT_EQ(getmaxcolor(), 3);
}

TEST_F(GraphicsTest, UserDriversComeFromTheLoaderByName) {
  int number = installuserdriver("HPLJ2", nullptr);
  EXPECT_GE(number, 10);
  EXPECT_EQ(installuserdriver("HPLJ2", nullptr), number) << "installed once";
  int mode = 19;
  initgraph(&number, &mode, "/opt/rize/");
  EXPECT_EQ(graphresult(), grFileNotFound);
  EXPECT_EQ(std::string(grapherrormsg(grFileNotFound)), "Device driver file not found (HPLJ2.BGI)");

  // Static, because a lambda without captures can still use it.
  static std::string asked;
  set_user_driver_loader([](const std::string& name, int mode, const std::string& path, int& result) -> std::unique_ptr<GraphicsDevice> {
    asked = name + " " + std::to_string(mode) + " " + path;
    result = grOk;
    return std::make_unique<MemoryScreen>(2400, 1800, 2, 1, 1);
  });
  // The failed initgraph received the number by address, so it is fetched again by name.
  number = installuserdriver("HPLJ2", nullptr);
  initgraph(&number, &mode, "/opt/rize/");
  EXPECT_EQ(graphresult(), grOk);
  EXPECT_EQ(asked, "HPLJ2 19 /opt/rize/");
  EXPECT_EQ(getmaxx(), 2399);
  EXPECT_EQ(getmaxcolor(), 1);
}

TEST_F(GraphicsTest, DrawingGoesToTheDeviceWithTheCurrentStyle) {
  set_screen_provider(&memory_screens());
  registerfarbgidriver(EGAVGA_driver_far);
  int driver = VGA, mode = VGAHI;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
  // The cast holds only because memory_screens opened this device, and the reference is good only
  // until the device closes.
  const Raster& raster = static_cast<MemoryScreen*>(graphics_device())->raster();
  // The current position moves with moveto, moverel and lineto, not with line.
  moveto(10, 10);
  lineto(20, 10);
  EXPECT_EQ(getx(), 20);
  line(0, 0, 5, 0);
  EXPECT_EQ(getx(), 20);
  moverel(5, -3);
  EXPECT_EQ(getx(), 25);
  EXPECT_EQ(gety(), 7);
  EXPECT_EQ(raster.at(15, 10), 15) << "drawn in the largest colour at first";
  setcolor(4);
  // The 16-bit pattern repeats along the line, starting from its highest bit. With only bit 0 set,
  // the first ink is on the sixteenth pixel, x = 115, and 114 stays blank. Thick lines are three
  // pixels wide, hence rows 99 to 101.
  setlinestyle(USERBIT_LINE, 0x0001, THICK_WIDTH);
  line(100, 100, 131, 100);
  EXPECT_EQ(raster.at(115, 99), 4);
  EXPECT_EQ(raster.at(115, 101), 4);
  EXPECT_EQ(raster.at(114, 100), 0);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  rectangle(200, 200, 210, 205);
  EXPECT_EQ(raster.at(200, 203), 4);
  EXPECT_EQ(raster.at(205, 202), 0);
  setfillstyle(SOLID_FILL, 2);
  // The far corner is included, and the fill colour 2 leaves the drawing colour 4 in force for the
  // circle.
  bar(300, 300, 302, 301);
  EXPECT_EQ(raster.at(302, 301), 2);
  circle(400, 400, 3);
  EXPECT_EQ(raster.at(403, 400), 4);
  int x_aspect = 0, y_aspect = 0;
  getaspectratio(&x_aspect, &y_aspect);
  EXPECT_EQ(x_aspect, y_aspect) << "640 x 480 has square pixels";
  // Style 7 lies beyond USERBIT_LINE, the last valid style.
  setlinestyle(7, 0, 1);
  EXPECT_EQ(graphresult(), grError);
}

}  // namespace
