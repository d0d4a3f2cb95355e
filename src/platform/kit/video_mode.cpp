/*
 * Keeps one record of whether the text mode was saved and whether the screen is held, so that a
 * restore without a save and a release without a hold do nothing.
 */
#include "bgiprt.h"

#include "graphics.h"

namespace {

struct VideoModeState {
  bool text_mode_saved = false;
  bool held = false;
  unsigned char marker_before_hold = 0;
};

VideoModeState& video_mode() {
  static VideoModeState state;
  return state;
}

}  // namespace

void bgiprt_save_video_mode() { video_mode().text_mode_saved = true; }

void bgiprt_restore_video_mode() {
  // The flag is not cleared here, so each later restore calls restorecrtmode again.
  if (video_mode().text_mode_saved) restorecrtmode();
}

void bgiprt_hold_screen() {
  VideoModeState& state = video_mode();
  if (state.held) return;  // a second hold must not save the hold's own marker
  state.marker_before_hold = video_mode_marker();
  video_mode_marker() = kVideoModeKept;
  state.held = true;
}

void bgiprt_release_screen() {
  VideoModeState& state = video_mode();
  if (!state.held) return;
  video_mode_marker() = state.marker_before_hold;
  state.held = false;
}
