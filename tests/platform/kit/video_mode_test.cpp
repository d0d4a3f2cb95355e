// Holding the screen: the graphics library's video-mode marker while a printer device is open.
#include "bgiprt.h"

#include <gtest/gtest.h>

#include "graphics.h"

namespace {

TEST(VideoModeTest, HoldKeepsTheVideoModeAndReleaseGivesTheMarkerBack) {
  video_mode_marker() = 0x03;
  bgiprt_release_screen();
  EXPECT_EQ(video_mode_marker(), 0x03) << "nothing to release before a hold";
  bgiprt_hold_screen();
  EXPECT_EQ(video_mode_marker(), kVideoModeKept);
  // The marker already reads kVideoModeKept; saving it again would lose 0x03, and the single
  // release below could not bring it back.
  bgiprt_hold_screen();
  bgiprt_release_screen();
  EXPECT_EQ(video_mode_marker(), 0x03) << "a second hold does not take the held marker for the library's";
  video_mode_marker() = 0;
}

TEST(VideoModeTest, RestoreReturnsTheScreenToTextModeOnceTheModeIsSaved) {
  // Static, so the lambda can count without capturing; one save serves both restores, hence the 2.
  static int restores = 0;
  static const ScreenProvider screen = {nullptr, nullptr, [] { ++restores; }};
  set_screen_provider(&screen);
  bgiprt_save_video_mode();
  bgiprt_restore_video_mode();
  bgiprt_restore_video_mode();
  EXPECT_EQ(restores, 2);
  // Taken back so that later tests do not reach this counter.
  set_screen_provider(nullptr);
}

}  // namespace
