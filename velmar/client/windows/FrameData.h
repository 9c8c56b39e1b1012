// What a frame of this process keeps with its window: its accelerator
// table and, for a dialog, the dialog manager's state.
#pragma once

#include <memory>

#include "client/windows/Process.h"
#include "velmar/win.h"

namespace velmar::client {

struct DialogState;

struct FrameData {
  HACCEL accel = 0;
  std::shared_ptr<DialogState> dialog;  // set while the frame is a dialog
};

// The frame's data, made on first use; null for a window that is no frame
// of this process.
inline std::shared_ptr<FrameData> frameDataOf(HWND frame) {
  auto w = Process::get().window(frame);
  if (!w || !w->isFrame) return nullptr;
  if (!w->instance) w->instance = std::make_shared<FrameData>();
  return std::static_pointer_cast<FrameData>(w->instance);
}

}  // namespace velmar::client
